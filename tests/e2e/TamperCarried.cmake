# cmake -DFROM=DIR -DTO=DIR -P TamperCarried.cmake: a copy of a carried folder whose control
# firmware has one byte more (a line end, which every loader takes) than its signed manifest
# names, as a program whose resources were changed after the build would carry it.
file(MAKE_DIRECTORY ${TO})
file(GLOB _files ${FROM}/*)
file(COPY ${_files} DESTINATION ${TO})
file(APPEND ${TO}/control.mot "\n")
file(TOUCH ${TO}/carried.stamp)
