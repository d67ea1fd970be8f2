// The simulated unit (written with the device link).
