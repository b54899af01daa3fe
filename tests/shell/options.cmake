# The options dialog: its rules and adapter list without a window, and the
# dialog itself on the offscreen platform (against tarn-server where it is
# built).
tarn_add_test(test_options_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OptionsRulesTest.cpp
  LIBS tarn_shell_core)
tarn_add_test(test_options_dialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OptionsDialogTest.cpp
  LIBS tarn_app tarn_fake_capture tarn_test_support
  GUI)
# tests/server defines the harness later in the same configure run.
if(TARGET tarn-server)
  target_link_libraries(test_options_dialog PRIVATE tarn_server_harness)
  target_compile_definitions(test_options_dialog PRIVATE TARN_WITH_SERVER=1)
endif()
