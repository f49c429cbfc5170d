shared_value = shared_value + 1
