# Functions that embed the generated payloads (resources/CMakeLists.txt) in a program with Qt's
# resource system. Included from the top-level CMakeLists.txt so that every directory sees them.

set(PYX_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/resources CACHE INTERNAL "generated payloads")
# The firmware and sounds the programs carry, checked (resources/CMakeLists.txt).
set(PYX_CARRIED_DIR ${CMAKE_BINARY_DIR}/carried CACHE INTERNAL "carried firmware and sounds")

# pyx_carry_firmware(NAME DIR CONTROL CHIP MANIFEST KEYS SOUNDS [DEPENDS...]): target NAME checks
# the control firmware CONTROL and the chip firmware CHIP with pyx-fwtool (a file that fails stops
# the build with its fault and place), and that they are the pair MANIFEST names, signed
# (MANIFEST.minisig) by a key of the keys file KEYS that is not revoked (else the build stops and
# says which); prints their versions and CRCs, and puts both, the manifest, its signature, the
# keys, carried.txt (what "PYXFWUpdateLAN --carried" tells) and the two sounds of folder SOUNDS
# into DIR.
function(pyx_carry_firmware name dir control chip manifest keys sounds)
    set(_files control.mot chip.hex chip-checked.hex carried.txt pair.manifest
        pair.manifest.minisig trusted.keys Sound_ring5.wav Sound_alarm1.wav)
    list(TRANSFORM _files PREPEND ${dir}/)
    add_custom_command(
        OUTPUT ${dir}/carried.stamp
        BYPRODUCTS ${_files}
        COMMAND pyx-fwtool carry ${control} ${chip} ${dir} --manifest ${manifest} --keys ${keys}
                ${PYX_REFUSED_KEY_ARGS}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sounds}/Sound_ring5.wav
                ${sounds}/Sound_alarm1.wav ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dir}/chip.hex ${dir}/chip-checked.hex
        COMMAND ${CMAKE_COMMAND} -E touch ${dir}/carried.stamp
        DEPENDS pyx-fwtool ${control} ${chip} ${manifest} ${manifest}.minisig ${keys}
                ${sounds}/Sound_ring5.wav ${sounds}/Sound_alarm1.wav ${ARGN}
        COMMENT "Checking the firmware in ${dir}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${dir}/carried.stamp)
endfunction()

# pyx_sign_demo_pair(MANIFEST CONTROL CHIP [DEPENDS...]): MANIFEST, the manifest of the pair
# CONTROL, CHIP written by pyx-fwtool, and MANIFEST.minisig, its signature by the demo signing
# key (resources/demo-signing.key, kept in clear: the demo key serves the simulated world only).
# Ed25519 signatures are deterministic and the trusted comment is fixed, so the same pair always
# gets the same signature.
set(PYX_DEMO_SIGNING_KEY ${CMAKE_CURRENT_LIST_DIR}/demo-signing.key CACHE INTERNAL "")
function(pyx_sign_demo_pair manifest control chip)
    find_program(PYX_MINISIGN minisign)
    if(NOT PYX_MINISIGN)
        message(FATAL_ERROR "minisign is needed to sign the demo firmware pair "
                            "(scripts/install-deps.sh installs it)")
    endif()
    add_custom_command(
        OUTPUT ${manifest} ${manifest}.minisig
        COMMAND pyx-fwtool manifest ${control} ${chip} ${manifest}
        COMMAND ${PYX_MINISIGN} -S -q -s ${PYX_DEMO_SIGNING_KEY} -m ${manifest}
                -x ${manifest}.minisig -c "signature from the PYX DEMO signing key"
                -t "PYX demo firmware pair, signed by the demo key"
        DEPENDS pyx-fwtool ${control} ${chip} ${PYX_DEMO_SIGNING_KEY} ${ARGN}
        COMMENT "Signing the manifest of ${control} and ${chip} with the demo key"
        VERBATIM)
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

# The signed manifest of a carried pair, its signature and the trusted keys as resources
# ":/CARRIED/manifest", ":/CARRIED/signature" and ":/CARRIED/keys" of target.
function(_pyx_signing_resources target dir which)
    set_source_files_properties(${dir}/pair.manifest
        PROPERTIES QT_RESOURCE_ALIAS manifest GENERATED TRUE)
    set_source_files_properties(${dir}/pair.manifest.minisig
        PROPERTIES QT_RESOURCE_ALIAS signature GENERATED TRUE)
    set_source_files_properties(${dir}/trusted.keys
        PROPERTIES QT_RESOURCE_ALIAS keys GENERATED TRUE)
    qt_add_resources(${target} "${target}_${which}_signing" PREFIX "/CARRIED" BASE ${dir}
        FILES ${dir}/pair.manifest ${dir}/pair.manifest.minisig ${dir}/trusted.keys)
endfunction()

# Resources of the updater: ":/HEXDATA/HexData1" (control firmware), ":/WAVE/Sound_ring5" and
# ":/WAVE/Sound_alarm1", ":/CARRIED/carried" (versions and CRCs of both firmware images), and what
# the check before every erase needs: ":/CARRIED/manifest", ":/CARRIED/signature",
# ":/CARRIED/keys" (the trusted keys) and ":/CARRIED/chip" (the chip firmware the chip updater
# carries).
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
    _pyx_signing_resources(${target} ${_dir} updater)
    # The chip firmware under a second name of its own ("chip"); the chip updater's copy is
    # FIRMDT.
    set(_chip_copy ${_dir}/chip-checked.hex)
    set_source_files_properties(${_chip_copy}
        PROPERTIES QT_RESOURCE_ALIAS chip GENERATED TRUE)
    qt_add_resources(${target} "${target}_carried_chip" PREFIX "/CARRIED" BASE ${_dir}
        FILES ${_chip_copy})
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
    # What vouches for the chip firmware: ":/CARRIED/manifest", ":/CARRIED/signature" and
    # ":/CARRIED/keys", as the updater carries them.
    _pyx_signing_resources(${target} ${_dir} chip)
    qt_add_resources(${target} "${target}_style" PREFIX "/STYLE" BASE ${PYX_PAYLOAD_DIR}
        FILES ${_style})
endfunction()
