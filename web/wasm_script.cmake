# cmake -DBASE64=PROGRAM -DINPUT=u2maps.wasm -DOUTPUT=u2maps-wasm.js -P wasm_script.cmake
# Writes the module's bytes as a script the page loads from file:// too:
#   window.U2MAPS_WASM = 'base64 of the module';
execute_process(COMMAND ${BASE64} -w 0 ${INPUT} OUTPUT_VARIABLE encoded RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "base64 of ${INPUT} failed")
endif()
file(WRITE ${OUTPUT}.new "// The WebAssembly module of the page (u2maps.wasm), made by the build.\nwindow.U2MAPS_WASM = '${encoded}';\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
