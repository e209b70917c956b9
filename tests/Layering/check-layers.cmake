# Keeps the application's layers as its folders show them (run with -DSOURCE_DIR=<checkout>):
#   - only the delegate's own files, main.cpp and the documentation modes (which run a delegate of
#     their own, as main.cpp does) include the application delegate;
#   - only the delegate's files and the documentation modes include the settings window's folder,
#     so no page reaches up into the window that hosts it;
#   - the settings models include no page, nor the settings pages, the window or the delegate.
# Each include that breaks a rule is named with its file; any one fails the check.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check-layers: pass -DSOURCE_DIR=<checkout>")
endif()
set(app "${SOURCE_DIR}/TessalyApp")
if(NOT IS_DIRECTORY "${app}/SettingsModels" OR NOT IS_DIRECTORY "${app}/SettingsWindow")
    message(FATAL_ERROR "check-layers: no TessalyApp/SettingsModels or TessalyApp/SettingsWindow under ${SOURCE_DIR}")
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${app}/*.hpp" "${app}/*.cpp" "${app}/*.hpp.in")
set(faults)
set(checked 0)
foreach(source IN LISTS sources)
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
        math(EXPR checked "${checked} + 1")
        set(top FALSE)
        if(source MATCHES "^TessalyApp/(AppDelegate[A-Za-z]*\\.(hpp|cpp)|main\\.cpp|Snapshots/)")
            set(top TRUE)
        endif()
        if(header STREQUAL "TessalyApp/AppDelegate.hpp" AND NOT top)
            list(APPEND faults "${source} includes the application delegate")
        endif()
        if(header MATCHES "^TessalyApp/SettingsWindow/" AND NOT top AND NOT source MATCHES "^TessalyApp/SettingsWindow/")
            list(APPEND faults "${source} includes the settings window's ${header}")
        endif()
        if(source MATCHES "^TessalyApp/SettingsModels/")
            if(header MATCHES "^TessalyApp/(Settings|SettingsWindow)/" OR header MATCHES "Page\\.hpp$"
               OR header MATCHES "^TessalyApp/AppDelegate")
                list(APPEND faults "${source} (a settings model) includes ${header}")
            endif()
        endif()
    endforeach()
endforeach()

# A check that reads nothing proves nothing: the application has hundreds of includes.
if(checked LESS 100)
    message(FATAL_ERROR "check-layers: read only ${checked} includes under ${app}")
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The application's layers are crossed:\n  ${text}")
endif()
message(STATUS "check-layers: ${checked} includes keep the layers")
