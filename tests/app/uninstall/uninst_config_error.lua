-- A configuration that fails when it runs (written as Uninst.dar0): the payload counts as damaged.
error("broken configuration")
