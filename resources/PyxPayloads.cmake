# Functions that embed the generated payloads (resources/CMakeLists.txt) in a program with Qt's
# resource system. Included from the top-level CMakeLists.txt so that every directory sees them.

set(PYX_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/resources CACHE INTERNAL "generated payloads")
# The firmware and sounds the programs carry, checked (resources/CMakeLists.txt).
set(PYX_CARRIED_DIR ${CMAKE_BINARY_DIR}/carried CACHE INTERNAL "carried firmware and sounds")

# pyx_carry_firmware(NAME DIR CONTROL CHIP SOUNDS [DEPENDS...]): target NAME checks the control
# firmware CONTROL and the chip firmware CHIP with pyx-fwtool (a file that fails stops the build
# with its fault and place), prints their versions and CRCs, and puts both, carried.txt (what
# "PYXFWUpdateLAN --carried" tells) and the two sounds of folder SOUNDS into DIR.
function(pyx_carry_firmware name dir control chip sounds)
    set(_files control.mot chip.hex carried.txt Sound_ring5.wav Sound_alarm1.wav)
    list(TRANSFORM _files PREPEND ${dir}/)
    add_custom_command(
        OUTPUT ${dir}/carried.stamp
        BYPRODUCTS ${_files}
        COMMAND pyx-fwtool carry ${control} ${chip} ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sounds}/Sound_ring5.wav
                ${sounds}/Sound_alarm1.wav ${dir}
        COMMAND ${CMAKE_COMMAND} -E touch ${dir}/carried.stamp
        DEPENDS pyx-fwtool ${control} ${chip} ${sounds}/Sound_ring5.wav ${sounds}/Sound_alarm1.wav
                ${ARGN}
        COMMENT "Checking the firmware in ${dir}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${dir}/carried.stamp)
endfunction()

# _carried and _dir of a CARRIED NAME DIR argument, or the build's own.
macro(_pyx_carried_from args)
    cmake_parse_arguments(_arg "" "" "CARRIED" ${args})
    if(_arg_CARRIED)
        list(GET _arg_CARRIED 0 _carried)
        list(GET _arg_CARRIED 1 _dir)
    else()
        set(_carried pyx_carried)
        set(_dir ${PYX_CARRIED_DIR})
    endif()
endmacro()

# Resources of the updater: ":/HEXDATA/HexData1" (control firmware), ":/WAVE/Sound_ring5" and
# ":/WAVE/Sound_alarm1", and ":/CARRIED/carried" (versions and CRCs of both firmware images).
# By default from the build's carried firmware; CARRIED NAME DIR takes a pyx_carry_firmware's.
function(pyx_add_updater_payloads target)
    _pyx_carried_from("${ARGN}")
    add_dependencies(${target} ${_carried})
    set_source_files_properties(${_dir}/control.mot
        PROPERTIES QT_RESOURCE_ALIAS HexData1 GENERATED TRUE)
    set_source_files_properties(${_dir}/Sound_ring5.wav
        PROPERTIES QT_RESOURCE_ALIAS Sound_ring5 GENERATED TRUE)
    set_source_files_properties(${_dir}/Sound_alarm1.wav
        PROPERTIES QT_RESOURCE_ALIAS Sound_alarm1 GENERATED TRUE)
    set_source_files_properties(${_dir}/carried.txt
        PROPERTIES QT_RESOURCE_ALIAS carried GENERATED TRUE)
    qt_add_resources(${target} "${target}_hexdata" PREFIX "/HEXDATA" BASE ${_dir}
        FILES ${_dir}/control.mot)
    qt_add_resources(${target} "${target}_wave" PREFIX "/WAVE" BASE ${_dir}
        FILES ${_dir}/Sound_ring5.wav ${_dir}/Sound_alarm1.wav)
    qt_add_resources(${target} "${target}_carried" PREFIX "/CARRIED" BASE ${_dir}
        FILES ${_dir}/carried.txt)
endfunction()

# Resources of the chip updater: ":/FIRMDTF/FIRMDT" (chip firmware), ":/STYLE/chip.qss" and the
# arrow pictures the style names.
# The chip firmware by default from the build's carried firmware; CARRIED NAME DIR as above.
function(pyx_add_chip_payloads target)
    _pyx_carried_from("${ARGN}")
    add_dependencies(${target} pyx_payloads ${_carried})
    set_source_files_properties(${_dir}/chip.hex
        PROPERTIES QT_RESOURCE_ALIAS FIRMDT GENERATED TRUE)
    set(_style chip.qss arrow-up.xpm arrow-down.xpm arrow-up-disabled.xpm arrow-down-disabled.xpm)
    list(TRANSFORM _style PREPEND ${PYX_PAYLOAD_DIR}/)
    set_source_files_properties(${_style} PROPERTIES GENERATED TRUE)
    qt_add_resources(${target} "${target}_firmdt" PREFIX "/FIRMDTF" BASE ${_dir}
        FILES ${_dir}/chip.hex)
    qt_add_resources(${target} "${target}_style" PREFIX "/STYLE" BASE ${PYX_PAYLOAD_DIR}
        FILES ${_style})
endfunction()
