# Configuration record, its file, its location and the path helpers.
qp_add_test(config_tests
  SOURCES
    config/config_record_test.cpp
    config/paths_test.cpp
    config/location_test.cpp
    config/config_file_test.cpp
    config/legacy_test.cpp
    config/concurrency_test.cpp
  LIBS qp_notes)
