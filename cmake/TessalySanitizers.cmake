# The sanitizer builds (TESSALY_SANITIZE): ON or "address" instruments for AddressSanitizer and
# UndefinedBehaviorSanitizer, "thread" for ThreadSanitizer. The two runtimes cannot share a
# process, so each kind needs a build folder of its own (scripts/test picks one per kind).
if(TESSALY_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TESSALY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # GCC's flow analysis sees through AddressSanitizer's instrumentation badly and reports
    # variants and std::function members as "maybe uninitialized" that the plain build (which
    # keeps the warning) finds set.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()

# Every program of a sanitizer build carries the suppressions of sanitizers/leak.supp (address)
# or sanitizers/thread.supp (thread); under ThreadSanitizer it also stops at its first report.
# The programs the tests start (tessaly itself, the plug-in, the helpers) run with an environment
# of the test's own, where no *SAN_OPTIONS reach them, so these defaults are compiled in: a report
# then ends the program and fails the test that started it instead of passing by on its
# standard error.
function(tessaly_apply_sanitizer_defaults)
    if(TESSALY_SANITIZE STREQUAL "thread")
        set(kind Thread)
        set(list thread.supp)
    elseif(TESSALY_SANITIZE)
        set(kind Address)
        set(list leak.supp)
    else()
        return()
    endif()
    set(suppressions ${PROJECT_SOURCE_DIR}/cmake/sanitizers/${list})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${suppressions})
    file(READ ${suppressions} TESSALY_SUPPRESSIONS)
    set(defaults ${PROJECT_BINARY_DIR}/generated/${kind}SanitizerDefaults.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/sanitizers/${kind}Defaults.cpp.in ${defaults} @ONLY)
    tessaly_project_targets(targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_sources(${target} PRIVATE ${defaults})
        endif()
    endforeach()
endfunction()

# Every target that the project's folders define, into OUT. For changes made to all of them once
# they exist (the sanitizer defaults, warnings as errors).
function(tessaly_project_targets OUT)
    set(all)
    set(directories ${PROJECT_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND all ${targets})
        get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${children})
    endwhile()
    set(${OUT} ${all} PARENT_SCOPE)
endfunction()
