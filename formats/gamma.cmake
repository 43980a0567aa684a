# The gamma table file reader and writer (Qt-free).
add_library(zol_gamma_file STATIC ${CMAKE_CURRENT_LIST_DIR}/gamma_file.cpp)
target_include_directories(zol_gamma_file PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
