// The math module has no boot or shutdown: it creates no items and registers no constructors.
