# One static library per subsystem folder, so a module is built (and can be tested) a piece at a
# time and a half-written folder never blocks the others. A module target (TessalyPlatform, ...)
# is an interface library over its components.
#
#   tessaly_component(NAME TessalyPlatformFoundation DIRS Foundation
#                     DEPS ... PRIVATE_DEPS ...)
#
# Sources are every .cpp below the DIRS; folders with no sources yet make an interface library.
function(tessaly_component)
    cmake_parse_arguments(ARG "" "NAME" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
    set(sources)
    foreach(dir ${ARG_DIRS})
        file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
        list(APPEND sources ${dir_sources})
    endforeach()
    if(sources)
        add_library(${ARG_NAME} STATIC ${sources})
        target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    else()
        add_library(${ARG_NAME} INTERFACE)
        target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# One test program per tests/<Module>/<Subsystem> folder, named <Module><Subsystem>Tests.
# Every test runs in its own process with HOME and the XDG folders in a fresh temporary folder.
# FILTER (a gtest filter) limits the tests ctest finds in the program, for tests the caller
# registers itself.
function(tessaly_test_folder)
    cmake_parse_arguments(ARG "" "NAME;FILTER" "DIRS;DEPS" ${ARGN})
    set(sources)
    foreach(dir ${ARG_DIRS})
        file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${dir_sources})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${ARG_NAME} ${sources})
    target_link_libraries(${ARG_NAME} PRIVATE TessalyTestSupport ${ARG_DEPS})
    add_dependencies(${ARG_NAME} TessalyResources)
    # Pictures from outside are decoded by the picture decoder program (tools/), which the tests
    # find beside them.
    add_dependencies(${ARG_NAME} tessaly-picture-decoder)
    # Instrumented programs run several times slower.
    set(timeout 120)
    if(TESSALY_SANITIZE)
        set(timeout 600)
    endif()
    set(filter)
    if(ARG_FILTER)
        set(filter TEST_FILTER ${ARG_FILTER})
    endif()
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
        PROPERTIES TIMEOUT ${timeout})
endfunction()
