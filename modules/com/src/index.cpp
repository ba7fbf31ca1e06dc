// Boot and shutdown of the com module.
