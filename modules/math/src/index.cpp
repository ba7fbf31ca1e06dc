// Math records and constants.
