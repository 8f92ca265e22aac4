# The note store's tests. The crash test runs store_crash_writer in a child
# process and kills it.
add_executable(store_crash_writer store/crash_writer.cpp)
target_link_libraries(store_crash_writer PRIVATE qp_notes)

qp_add_test(store_tests
  SOURCES
    store/store_env.cpp
    store/naming_test.cpp
    store/models_test.cpp
    store/index_test.cpp
    store/index_cache_test.cpp
    store/list_test.cpp
    store/notes_test.cpp
    store/categories_test.cpp
    store/images_test.cpp
    store/markdown_io_test.cpp
    store/errors_test.cpp
    store/safety_test.cpp
    store/migration_test.cpp
    store/crash_test.cpp
  LIBS qp_notes)
target_compile_definitions(store_tests PRIVATE QP_CRASH_WRITER="$<TARGET_FILE:store_crash_writer>")
add_dependencies(store_tests store_crash_writer)
