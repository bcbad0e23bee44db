# Lays out the run folder (cmake -P): RUN (the folder), SOURCE (tools/run), DEMO_ROM (the
# demo's container), PLUGINS (the plug-in modules, ;-separated). The settings file and the
# models' files are written only when absent, so what the program saves into them (the
# Options) survives a rebuild; the demo ROM and the plug-ins are the build's own and are
# refreshed.
file(MAKE_DIRECTORY ${RUN}/Plugins ${RUN}/Models/RiscPC ${RUN}/Models/Demo)
foreach(pair "CV.cfg=CV.cfg" "RiscPC.cfg=Models/RiscPC/model.cfg" "Demo.cfg=Models/Demo/model.cfg")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 shipped)
  list(GET pair 1 placed)
  if(NOT EXISTS ${RUN}/${placed})
    file(COPY_FILE ${SOURCE}/${shipped} ${RUN}/${placed})
  endif()
endforeach()
file(COPY_FILE ${DEMO_ROM} ${RUN}/Models/Demo/demo.rom ONLY_IF_DIFFERENT)
foreach(plugin ${PLUGINS})
  get_filename_component(name ${plugin} NAME_WE)
  file(MAKE_DIRECTORY ${RUN}/Plugins/${name})
  file(COPY_FILE ${plugin} ${RUN}/Plugins/${name}/${name}.so ONLY_IF_DIFFERENT)
endforeach()
