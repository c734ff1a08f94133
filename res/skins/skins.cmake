# The skins delivered with the program: every file of res/skins/<name>/ is copied beside the
# executable as skins/<name>/<file>, so that a SkinFile of "skins\pocketpc\pocketpc.xml" names
# the Pocket PC skin relative to the program's folder.
function(kestrin_copy_skins target)
  set(skins_src ${CMAKE_SOURCE_DIR}/res/skins)
  file(GLOB_RECURSE skin_files CONFIGURE_DEPENDS RELATIVE ${skins_src} ${skins_src}/*.xml ${skins_src}/*.bmp)
  set(outputs)
  foreach(f IN LISTS skin_files)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/skins/${f})
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${skins_src}/${f} ${out}
                       DEPENDS ${skins_src}/${f}
                       COMMENT "Skin ${f}" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target}_skins ALL DEPENDS ${outputs})
  add_dependencies(${target} ${target}_skins)
endfunction()
