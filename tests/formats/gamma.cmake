# Tests of the gamma table file.
add_executable(gamma_file_tests ${CMAKE_CURRENT_LIST_DIR}/gamma_file_test.cpp)
target_link_libraries(gamma_file_tests PRIVATE zol_gamma_file GTest::gtest_main)
gtest_discover_tests(gamma_file_tests PROPERTIES LABELS formats)
