# The files that QX_UNITY keeps out of the batches, each compiled alone or in its
# QX_UNITY_APART unit: a name of theirs with internal linkage (a static function, a
# constant, an anonymous namespace's member) is also defined by another file of their batch.
# Sections: the files kept out; the units they share; qx_unity_alone; qx_unity_units.
set(QX_UNITY_ALONE
  src/analysis/statements.cpp
  src/arrow/arrow_values.cpp
  src/bloomberg/gui/function_builder_panel.cpp
  src/charts/chart_category_painters.cpp
  src/charts/chart_editor.cpp
  src/charts/gui/chart_overlay.cpp
  src/files/clipboard/html_table.cpp
  src/files/xlsx/write/xlsx_writer.cpp
  src/formula/calc/recalc.cpp
  src/formula/eval/eval.cpp
  src/formula/eval/vm.cpp
  src/grid/grid_geometry.cpp
  src/grid/gui/frozen_grid.cpp
  src/grid/gui/outline_strips.cpp
  src/grid/gui/sheet_grid.cpp
  src/grid/gui/table_cell.cpp
  src/model/format/number_format.cpp
  src/platform/clipboard_formats.cpp
  src/ribbon/gui/colour_swatches.cpp
  src/ribbon/gui/colours_apply_group.cpp
  src/ribbon/gui/ribbon_host.cpp
  src/ribbon/gui/saved_colours_groups.cpp
  src/ribbon/gui/sheet_tab_bar.cpp
  src/ribbon/gui/view_groups.cpp
  tests/analysis/kpi_detection_test.cpp
  tests/app/bench_report_test.cpp
  tests/app/bloomberg_modes_test.cpp
  tests/app/gui/chart_window_real_input_test.cpp
  tests/app/gui/first_screen_fonts_window_test.cpp
  tests/app/gui/frame_view_window_test.cpp
  tests/app/gui/function_builder_panel_test.cpp
  tests/app/gui/new_chart_window_test.cpp
  tests/app/gui/overlay_window_test.cpp
  tests/app/gui/start_progress_window_test.cpp
  tests/app/gui/type_ahead_window_test.cpp
  tests/app/gui/window_test.cpp
  tests/app/gui/workbook_calc_window_test.cpp
  tests/bloomberg/client_test.cpp
  tests/bloomberg/functions_test.cpp
  tests/bloomberg/lua_bindings_test.cpp
  tests/bloomberg/requests_test.cpp
  tests/bloomberg/windows_test.cpp
  tests/bloomberg/worker_test.cpp
  tests/charts/chart_creation_test.cpp
  tests/charts/chart_layout_test.cpp
  tests/charts/chart_recommend_test.cpp
  tests/charts/chart_round_xy_painter_test.cpp
  tests/files/biff/xlsb_reader_test.cpp
  tests/files/charts/chart_other_sheet_links_test.cpp
  tests/files/charts/chart_xml_round_trip_test.cpp
  tests/files/clipboard/copy_paste_test.cpp
  tests/files/load/layout_reader_test.cpp
  tests/files/load/sheet_from_range_test.cpp
  tests/files/ods/ods_peers_test.cpp
  tests/files/ods/ods_reader_test.cpp
  tests/files/xlsx/read/styles_reader_test.cpp
  tests/formula/calc/recalc_test.cpp
  tests/formula/calc/workbook_recalc_test.cpp
  tests/formula/functions/math_text_corpus_test.cpp
  tests/grid/cell_text_layout_test.cpp
  tests/grid/gui/chart_cells_window_test.cpp
  tests/grid/gui/fonts_window_test.cpp
  tests/grid/gui/frozen_window_test.cpp
  tests/grid/gui/grid_window_test.cpp
  tests/grid/gui/outline_window_test.cpp
  tests/grid/trace_arrows_test.cpp
  tests/macros/lua_model_templates_test.cpp
  tests/model/undo_test.cpp
  tests/ribbon/font_alignment_test.cpp
  tests/ribbon/freeze_panes_test.cpp
  tests/ribbon/gui/colour_groups_test.cpp
  tests/ribbon/gui/colour_pickers_test.cpp
  tests/ribbon/gui/colours_tab_test.cpp
  tests/ribbon/gui/file_and_home_groups_test.cpp
  tests/ribbon/gui/formulas_groups_test.cpp
  tests/ribbon/gui/home_font_group_test.cpp
  tests/ribbon/gui/insert_chart_groups_test.cpp
  tests/ribbon/gui/macro_groups_test.cpp
  tests/ribbon/gui/ribbon_window_test.cpp
  tests/ribbon/gui/status_bar_test.cpp
  tests/ribbon/gui/view_groups_test.cpp
  tests/ribbon/picker_colours_test.cpp
  tests/ribbon/saved_colours_test.cpp
  tests/ribbon/status_bar_text_test.cpp
)

# Files of QX_UNITY_ALONE that share a unit apart from the batches, one entry a unit of
# files of one target: none of them defines a name with internal linkage another does
# (scripts/unity_apart.py finds such units; a whole debug build checks them). A file
# alone costs about two and a half times what it costs in a unit.
set(QX_UNITY_APART
  "tests/app/gui/chart_window_real_input_test.cpp tests/app/gui/function_builder_panel_test.cpp tests/app/gui/start_progress_window_test.cpp"
  "tests/app/gui/first_screen_fonts_window_test.cpp tests/app/gui/type_ahead_window_test.cpp"
  "tests/app/gui/frame_view_window_test.cpp tests/app/gui/window_test.cpp"
  "tests/app/bench_report_test.cpp tests/app/bloomberg_modes_test.cpp"
  "tests/bloomberg/client_test.cpp tests/bloomberg/functions_test.cpp tests/bloomberg/lua_bindings_test.cpp tests/bloomberg/requests_test.cpp"
  "tests/files/biff/xlsb_reader_test.cpp tests/files/clipboard/copy_paste_test.cpp tests/files/load/layout_reader_test.cpp"
  "tests/files/charts/chart_other_sheet_links_test.cpp tests/files/load/sheet_from_range_test.cpp"
  "tests/files/charts/chart_xml_round_trip_test.cpp tests/files/xlsx/read/styles_reader_test.cpp"
  "tests/formula/calc/recalc_test.cpp tests/formula/functions/math_text_corpus_test.cpp"
  "tests/grid/cell_text_layout_test.cpp tests/grid/trace_arrows_test.cpp"
  "src/files/clipboard/html_table.cpp src/files/xlsx/write/xlsx_writer.cpp"
  "src/formula/calc/recalc.cpp src/formula/eval/vm.cpp"
  "src/ribbon/gui/ribbon_host.cpp src/ribbon/gui/sheet_tab_bar.cpp"
  "tests/ribbon/gui/colour_pickers_test.cpp tests/ribbon/gui/file_and_home_groups_test.cpp"
  "tests/ribbon/gui/colours_tab_test.cpp tests/ribbon/gui/formulas_groups_test.cpp"
  "tests/ribbon/gui/home_font_group_test.cpp tests/ribbon/gui/view_groups_test.cpp"
)

# qx_unity_alone(SOURCES...): marks those of SOURCES that are in QX_UNITY_ALONE.
function(qx_unity_alone)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    if(rel IN_LIST QX_UNITY_ALONE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# qx_unity_units(TARGET): with QX_UNITY, names the unit of each .cpp file of TARGET as
# CMake's batches do (QX_UNITY_BATCH files in their order, the alone ones left out),
# and the files of each QX_UNITY_APART entry one unit more; TARGET then builds those
# units only (UNITY_BUILD_MODE GROUP), and keeps them when files are taken out of it.
function(qx_unity_units target)
  get_target_property(mode ${target} UNITY_BUILD_MODE)
  if(NOT QX_UNITY OR mode STREQUAL "GROUP")
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(place 0)
  foreach(src ${srcs})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    get_source_file_property(alone ${abs} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(group ${abs} TARGET_DIRECTORY ${target} UNITY_GROUP)
    if(NOT alone)
      # A file of two targets of one folder has one unit name: the first target's.
      if(NOT group)
        math(EXPR unit "${place} / ${QX_UNITY_BATCH}")
        set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${unit})
      endif()
      math(EXPR place "${place} + 1")
      continue()
    endif()
    set(index 0)
    foreach(entry ${QX_UNITY_APART})
      string(REPLACE " " ";" entry "${entry}")
      if(rel IN_LIST entry)
        set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION OFF
                                    UNITY_GROUP ${target}_apart${index})
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
endfunction()

# qx_unity_units_of(DIR): qx_unity_units of each target made in the folder DIR.
function(qx_unity_units_of dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
      qx_unity_units(${target})
    endif()
  endforeach()
endfunction()
