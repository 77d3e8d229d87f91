# Functions that embed the generated payloads (resources/CMakeLists.txt) in a program with Qt's
# resource system. Included from the top-level CMakeLists.txt so that every directory sees them.

set(PYX_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/resources CACHE INTERNAL "generated payloads")

# Resources of the updater: ":/HEXDATA/HexData1" (control firmware), ":/WAVE/Sound_ring5" and
# ":/WAVE/Sound_alarm1".
function(pyx_add_updater_payloads target)
    add_dependencies(${target} pyx_payloads)
    set_source_files_properties(${PYX_PAYLOAD_DIR}/control.mot
        PROPERTIES QT_RESOURCE_ALIAS HexData1 GENERATED TRUE)
    set_source_files_properties(${PYX_PAYLOAD_DIR}/Sound_ring5.wav
        PROPERTIES QT_RESOURCE_ALIAS Sound_ring5 GENERATED TRUE)
    set_source_files_properties(${PYX_PAYLOAD_DIR}/Sound_alarm1.wav
        PROPERTIES QT_RESOURCE_ALIAS Sound_alarm1 GENERATED TRUE)
    qt_add_resources(${target} "${target}_hexdata" PREFIX "/HEXDATA" BASE ${PYX_PAYLOAD_DIR}
        FILES ${PYX_PAYLOAD_DIR}/control.mot)
    qt_add_resources(${target} "${target}_wave" PREFIX "/WAVE" BASE ${PYX_PAYLOAD_DIR}
        FILES ${PYX_PAYLOAD_DIR}/Sound_ring5.wav ${PYX_PAYLOAD_DIR}/Sound_alarm1.wav)
endfunction()

# Resources of the chip updater: ":/FIRMDTF/FIRMDT" (chip firmware), ":/STYLE/chip.qss" and the
# arrow pictures the style names.
function(pyx_add_chip_payloads target)
    add_dependencies(${target} pyx_payloads)
    set_source_files_properties(${PYX_PAYLOAD_DIR}/chip.hex
        PROPERTIES QT_RESOURCE_ALIAS FIRMDT GENERATED TRUE)
    set(_style chip.qss arrow-up.xpm arrow-down.xpm arrow-up-disabled.xpm arrow-down-disabled.xpm)
    list(TRANSFORM _style PREPEND ${PYX_PAYLOAD_DIR}/)
    set_source_files_properties(${_style} PROPERTIES GENERATED TRUE)
    qt_add_resources(${target} "${target}_firmdt" PREFIX "/FIRMDTF" BASE ${PYX_PAYLOAD_DIR}
        FILES ${PYX_PAYLOAD_DIR}/chip.hex)
    qt_add_resources(${target} "${target}_style" PREFIX "/STYLE" BASE ${PYX_PAYLOAD_DIR}
        FILES ${_style})
endfunction()
