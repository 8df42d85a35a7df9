// Carries the test binaries' precompiled header; see test_build.cmake.
