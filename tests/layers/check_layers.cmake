# For each layer: one of its own headers compiles with the layer's include directories, and a
# header of the layer above is not found with them. And no source climbs out of its folder with a
# relative include ("../"), the one way around the include roots. Run by ctest (see CMakeLists.txt).
set(cases
    "common|common/result.h|platform/clipboard.h"
    "platform|platform/clipboard.h|bridge/dispatcher.h"
    "bridge|bridge/dispatcher.h|features/windows/window_host.h"
    "features|features/windows/window_host.h|shell/page_view.h")

foreach(required COMPILER FLAGS_DIR WORK_DIR SOURCE_DIR)
    if(NOT ${required})
        message(FATAL_ERROR "check_layers.cmake needs -D${required}=...")
    endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})

function(compile_include layer header out_result out_output)
    string(MAKE_C_IDENTIFIER "${layer}_${header}" name)
    set(probe ${WORK_DIR}/${name}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} @${FLAGS_DIR}/${layer}.flags -std=c++20 -fsyntax-only ${probe}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out_result} ${result} PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 layer)
    list(GET parts 1 own)
    list(GET parts 2 above)

    compile_include(${layer} ${own} result output)
    if(NOT result EQUAL 0)
        message(SEND_ERROR "${layer} cannot include its own ${own}:\n${output}")
    endif()

    compile_include(${layer} ${above} result output)
    if(result EQUAL 0)
        message(SEND_ERROR "${layer} can include ${above} from the layer above")
    elseif(NOT output MATCHES "${above}: No such file or directory")
        message(SEND_ERROR "including ${above} in ${layer} failed for another reason:\n${output}")
    endif()
endforeach()

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
    file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    if(climbing)
        message(SEND_ERROR "${source} includes by a path out of its folder: ${climbing}")
    endif()
endforeach()
