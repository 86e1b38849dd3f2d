run_cpp_tests("halvik")
