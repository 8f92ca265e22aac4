qp_add_test(updater_helper_cli_tests SOURCES helper_command_test.cpp LIBS qp_updater_helper)
qp_add_test(updater_process_tests SOURCES process_test.cpp LIBS qp_updater_process)
qp_add_test(updater_helper_unit_tests SOURCES helper_wait_test.cpp helper_files_test.cpp helper_execute_test.cpp
  LIBS qp_updater_helper)

# The helper binary itself, run against temporary installations of a fake
# application.
add_executable(helper_fake_app fake_app.cpp)
qp_add_test(updater_helper_run_tests SOURCES helper_run_test.cpp LIBS qp_updater_helper)
target_compile_definitions(updater_helper_run_tests PRIVATE
  QP_APP_EXE="$<TARGET_FILE:tamsel-quirepad>" QP_FAKE_APP="$<TARGET_FILE:helper_fake_app>")
add_dependencies(updater_helper_run_tests tamsel-quirepad helper_fake_app)

include(${CMAKE_CURRENT_SOURCE_DIR}/install.cmake)
