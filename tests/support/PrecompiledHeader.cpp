// Compiled only to build the precompiled header that tests share (tests/CMakeLists.txt).
