# The login as the program assembles it (gate, flow, main window, the
# settings store and the windows start-up wires in) against a scripted HTTPS
# peer and, where it is built, the reference service.
tarn_add_test(test_login
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoginTest.cpp
  LIBS tarn_app tarn_test_support
  GUI)
# tests/server defines the harness later in the same configure run.
if(TARGET tarn-server)
  target_link_libraries(test_login PRIVATE tarn_server_harness)
  target_compile_definitions(test_login PRIVATE TARN_WITH_SERVER=1)
endif()
