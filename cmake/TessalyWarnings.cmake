# TESSALY_WERROR: every target of this project's folders compiles its warnings as errors, applied
# after every target exists. Sources made during the build (the Wayland protocols' glue that
# wayland-scanner writes) keep their warnings as warnings: their text is not ours to mend.
# Third-party headers come in as system headers, whose warnings the compiler does not report.
# The targets are found as the sanitizer defaults find theirs (TessalySanitizers.cmake).
function(tessaly_apply_warnings_as_errors)
    if(NOT TESSALY_WERROR)
        return()
    endif()
    tessaly_project_targets(targets)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        set_property(TARGET ${target} PROPERTY COMPILE_WARNING_AS_ERROR ON)
        get_target_property(sources ${target} SOURCES)
        get_target_property(directory ${target} SOURCE_DIR)
        foreach(source ${sources})
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} NORMALIZE OUTPUT_VARIABLE file)
            cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${file}" NORMALIZE generated)
            # A per-source option also keeps the file out of the unity batches.
            if(generated)
                set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Wno-error)
            endif()
        endforeach()
    endforeach()
endfunction()
