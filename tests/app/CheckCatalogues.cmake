# Checks that the translation catalogues match the sources: lupdate, run on a
# copy of each catalogue over the same sources, may find no text that is new
# (untranslated), changed or gone.
#   cmake -DLUPDATE=... -DSOURCE_DIR=... -DWORK_DIR=... -DTS_FILES=a.ts;b.ts -P CheckCatalogues.cmake
file(GLOB Sources
     ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h
     ${SOURCE_DIR}/remote/*.cpp ${SOURCE_DIR}/remote/*.h
     ${SOURCE_DIR}/station/*.cpp ${SOURCE_DIR}/station/*.h
     ${SOURCE_DIR}/ctrltable/*.cpp ${SOURCE_DIR}/ctrltable/*.h
     ${SOURCE_DIR}/settings/*.cpp ${SOURCE_DIR}/settings/*.h
     ${SOURCE_DIR}/rotator/*.cpp ${SOURCE_DIR}/rotator/*.h
     ${SOURCE_DIR}/serial/*.cpp ${SOURCE_DIR}/serial/*.h
     ${SOURCE_DIR}/base/*.cpp ${SOURCE_DIR}/base/*.h)
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(Ts ${TS_FILES})
  get_filename_component(Name ${Ts} NAME)
  set(Copy ${WORK_DIR}/${Name})
  configure_file(${Ts} ${Copy} COPYONLY)
  execute_process(COMMAND ${LUPDATE} -locations none ${Sources} -ts ${Copy}
                  RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  if(NOT Result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${Name}:\n${Output}")
  endif()
  file(READ ${Copy} Text)
  string(REGEX MATCHALL "type=\"(unfinished|vanished|obsolete)\"" Open "${Text}")
  list(LENGTH Open Count)
  if(Count GREATER 0)
    message(FATAL_ERROR "${Name}: ${Count} texts untranslated or gone: run "
            "\"cmake --build build --target update_translations\" and translate them.\n${Output}")
  endif()
  message(STATUS "${Name}: every text translated")
endforeach()
