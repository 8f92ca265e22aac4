qp_add_test(updater_install_launch_tests SOURCES install_launch_test.cpp LIBS qp_updater_install)
target_compile_definitions(updater_install_launch_tests PRIVATE QP_APP_EXE="$<TARGET_FILE:tamsel-quirepad>")
add_dependencies(updater_install_launch_tests tamsel-quirepad)
qp_add_test(updater_install_service_tests SOURCES install_service_test.cpp LIBS qp_updater_install)
target_compile_definitions(updater_install_service_tests PRIVATE
  QP_APP_EXE="$<TARGET_FILE:tamsel-quirepad>" QP_FAKE_APP="$<TARGET_FILE:helper_fake_app>")
add_dependencies(updater_install_service_tests tamsel-quirepad helper_fake_app)
target_link_libraries(helper_fake_app PRIVATE qp_updater_install)
