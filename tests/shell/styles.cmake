tarn_add_test(test_styles SOURCES ${CMAKE_CURRENT_LIST_DIR}/StylesTest.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/SheetTemplateTest.cpp LIBS tarn_styles GUI)
