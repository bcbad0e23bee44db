# Lays out the run folder (cmake -P): RUN (the folder), SOURCE (tools/run), DEMO_ROM (the
# demo's container), PLUGINS (the plug-in modules, ;-separated). The settings file is
# written only when absent, so options saved by the program survive a rebuild.
file(MAKE_DIRECTORY ${RUN}/Plugins ${RUN}/Models/RiscPC ${RUN}/Models/Demo)
if(NOT EXISTS ${RUN}/CV.cfg)
  file(COPY_FILE ${SOURCE}/CV.cfg ${RUN}/CV.cfg)
endif()
file(COPY_FILE ${SOURCE}/RiscPC.cfg ${RUN}/Models/RiscPC/model.cfg ONLY_IF_DIFFERENT)
file(COPY_FILE ${SOURCE}/Demo.cfg ${RUN}/Models/Demo/model.cfg ONLY_IF_DIFFERENT)
file(COPY_FILE ${DEMO_ROM} ${RUN}/Models/Demo/demo.rom ONLY_IF_DIFFERENT)
foreach(plugin ${PLUGINS})
  get_filename_component(name ${plugin} NAME_WE)
  file(MAKE_DIRECTORY ${RUN}/Plugins/${name})
  file(COPY_FILE ${plugin} ${RUN}/Plugins/${name}/${name}.so ONLY_IF_DIFFERENT)
endforeach()
