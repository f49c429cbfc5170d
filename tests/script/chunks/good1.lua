shared_value = 41
