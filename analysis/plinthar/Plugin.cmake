# libplinthar.so: the RPG analysis plug-in that the analysis host loads. It links Mordavel, the
# RPG runtime, as an ordinary shared library, and has its own diagnostics object.
kestrion_library(plinthar_plugin SHARED
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProgDFAInfo.cpp ${CMAKE_CURRENT_LIST_DIR}/AutoResolve.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RD/ValueOnDemand.cpp ${CMAKE_CURRENT_LIST_DIR}/Library.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeclTraceWriter.cpp
  DEPS plinthar mordavel)
target_link_libraries(plinthar_plugin PRIVATE analysis_diagnostics)
set_target_properties(plinthar_plugin PROPERTIES OUTPUT_NAME plinthar)

kestrion_test(plinthar_entry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Entry_test.cpp
  DEPS plinthar_plugin)
if(TARGET plinthar_entry_tests)
  target_compile_definitions(plinthar_entry_tests PRIVATE
    PLINTHAR_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/fixtures")
endif()
