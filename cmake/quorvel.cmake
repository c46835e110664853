# Build helpers shared by every directory of the tree.

# Warnings are errors for our own code only; system headers stay quiet.
set(QUORVEL_WARNINGS -Wall -Wextra -Werror)
# g++ 12 reports false overlaps inside libstdc++'s string concatenation at -O3
# (prefix + std::string&&); the warning would only make release builds fail.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QUORVEL_WARNINGS -Wno-restrict)
endif()

# quorvel_library(<target> [DEPENDS <our targets>...] [LIBS <external targets>...])
#
# Makes one library of the .cpp files in the current directory. Its headers are
# reachable as "<dir>/<file>.h" (e.g. "engine/storage/md5.h") only by targets
# that link it, directly or through a public dependency: each library publishes
# a private include root that holds a link to its own directory and nothing else,
# so a room cannot include a header of a room it does not depend on.
function(quorvel_library target)
    cmake_parse_arguments(Q "" "" "DEPENDS;LIBS" ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)

    set(root ${PROJECT_BINARY_DIR}/include/${target})
    get_filename_component(parent ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${rel})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
    endif()

    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${root})
        target_link_libraries(${target} PUBLIC ${Q_DEPENDS} ${Q_LIBS})
        target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${Q_DEPENDS} ${Q_LIBS})
    endif()
endfunction()
