// The one source of vorn_test_pch: the target exists to build the precompiled header that the
// test programs reuse (cmake/VornPch.cmake).
