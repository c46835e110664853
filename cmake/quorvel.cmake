# Build helpers shared by every directory of the tree.

# Our own code is compiled with these warnings; system headers stay quiet.
# They are errors only where QUORVEL_WERROR asks (the test build that CI
# runs): a user's build never stops on a warning that a newer compiler adds.
set(QUORVEL_WARNINGS -Wall -Wextra)
if(QUORVEL_WERROR)
    list(APPEND QUORVEL_WARNINGS -Werror)
endif()
# g++ 12 reports false overlaps inside libstdc++'s string concatenation at -O3
# (prefix + std::string&&); the warning would only make release builds fail.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QUORVEL_WARNINGS -Wno-restrict)
endif()

# quorvel_library(<target> [DEPENDS <our targets>...] [LIBS <external targets>...])
#
# The directory must be a room of QUORVEL_DIRS, and DEPENDS may name only
# rooms listed before it there (each room's target is its path with "/"
# turned into "_"), so that the tree reads bottom-up and no two rooms can
# include each other. Libraries from outside the tree go under LIBS.
#
# Makes one library of the .cpp files in the current directory. Its headers are
# reachable as "<dir>/<file>.h" (e.g. "engine/storage/md5.h") only by targets
# that link it, directly or through a public dependency: each library publishes
# a private include root that holds a link to its own directory and nothing else,
# so a room cannot include a header of a room it does not depend on.
function(quorvel_library target)
    cmake_parse_arguments(Q "" "" "DEPENDS;LIBS" ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    quorvel_check_room_order(${target} ${rel} "${Q_DEPENDS}")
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

# Refuses a DEPENDS on a room that is not listed before <rel> in QUORVEL_DIRS.
function(quorvel_check_room_order target rel depends)
    list(FIND QUORVEL_DIRS ${rel} own)
    if(own EQUAL -1)
        message(FATAL_ERROR "${target}: ${rel} is not a room of QUORVEL_DIRS")
    endif()
    foreach(dep ${depends})
        set(found -1)
        set(index 0)
        foreach(dir ${QUORVEL_DIRS})
            string(REPLACE "/" "_" name ${dir})
            if(name STREQUAL dep)
                set(found ${index})
            endif()
            math(EXPR index "${index} + 1")
        endforeach()
        if(found EQUAL -1)
            message(FATAL_ERROR "${target}: DEPENDS ${dep} is no room of QUORVEL_DIRS (outside libraries go under LIBS)")
        endif()
        if(found GREATER_EQUAL own)
            message(FATAL_ERROR "${target} may not depend on ${dep}: it comes later in QUORVEL_DIRS")
        endif()
    endforeach()
endfunction()

# quorvel_precompile(<target> <header of cmake/precompiled>)
#
# Compiles the header once for a test program and puts it in front of each of
# its sources: most of a test's compile time is parsing the standard,
# GoogleTest and Qt headers. Only test programs, which only the test build
# makes, so that a library compiles alike in every build (a release build
# must not depend on what a precompiled header happens to include, and g++ 12
# inlines differently with one). QUORVEL_PRECOMPILE=OFF turns it off.
function(quorvel_precompile target header)
    if(QUORVEL_PRECOMPILE)
        target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled/${header})
    endif()
endfunction()
