# The saddlix command as a user meets it: exit status, what it prints on each
# stream, and what it leaves on disk. Each case runs in its own directory.
if(NOT TARGET saddlix_cli)
  return()
endif()

# cli_case(NAME RC code ARGS a... [STDOUT re] [STDERR re] [SETUP step...]
#          [AFTER check...]); STDOUT and STDERR default to nothing at all.
# Steps and checks are described in cli_case.cmake.
function(cli_case name)
  cmake_parse_arguments(C "" "RC;STDOUT;STDERR" "ARGS;SETUP;AFTER" ${ARGN})
  foreach(v ARGS SETUP AFTER)
    string(REPLACE ";" "|" C_${v} "${C_${v}}")
  endforeach()
  add_test(NAME cli_${name}
    COMMAND ${CMAKE_COMMAND}
      -DSADDLIX=$<TARGET_FILE:saddlix_cli>
      -DSAMPLE=${PROJECT_SOURCE_DIR}/examples/sample.pdf
      -DCORPUS=${PROJECT_SOURCE_DIR}/tests/corpus
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cli/${name}
      -DRC=${C_RC}
      "-DARGS=${C_ARGS}" "-DSTDOUT=${C_STDOUT}" "-DSTDERR=${C_STDERR}"
      "-DSETUP=${C_SETUP}" "-DAFTER=${C_AFTER}"
      -P ${CMAKE_CURRENT_LIST_DIR}/cli_case.cmake)
endfunction()

set(hint "\nTry 'saddlix --help' for more information\\.\n")
set(a4 "A4 \\(841\\.89 x 595\\.28 pt\\)")
set(sample_summary "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, written to out\\.pdf\n")

# Information
cli_case(help RC 0 ARGS --help STDOUT "Usage: saddlix \\[options\\] INPUT\\.pdf \\[OUTPUT\\.pdf\\]\n.*")
cli_case(help_short RC 0 ARGS -h STDOUT "Usage: saddlix .*--no-overwrite-input.*")
cli_case(help_wins RC 0 ARGS a.pdf b.pdf --help STDOUT "Usage: .*" AFTER "absent b.pdf")
cli_case(version RC 0 ARGS --version STDOUT "saddlix ${PROJECT_VERSION}\n")

# Usage errors: exit status 2, one reason and the hint, nothing written
cli_case(no_arguments RC 2 STDERR "saddlix: missing INPUT\\.pdf${hint}")
# Without OUTPUT.pdf the booklet is NAME-booklet.pdf beside its input, which
# is never replaced unless --force.
cli_case(default_output RC 0 ARGS thesis.pdf SETUP "copy @SAMPLE@ thesis.pdf"
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, written to thesis-booklet\\.pdf\n"
         AFTER "pages thesis-booklet.pdf 6" "files thesis.pdf thesis-booklet.pdf")
cli_case(default_output_exists RC 1 ARGS thesis.PDF SETUP "copy @SAMPLE@ thesis.PDF" "text thesis-booklet.pdf keep"
         STDERR "saddlix: thesis-booklet\\.pdf exists: --force replaces it\n" AFTER "holds thesis-booklet.pdf keep")
cli_case(default_output_forced RC 0 ARGS --force -q thesis.pdf
         SETUP "copy @SAMPLE@ thesis.pdf" "text thesis-booklet.pdf keep" AFTER "pages thesis-booklet.pdf 6")
# "-" reads standard input (a pipe here) and writes standard output.
cli_case(dash_in_and_out RC 0 ARGS - - SETUP "copy @SAMPLE@ in.pdf" "stdin in.pdf" STDOUT "%PDF-1\\.[45].*%%EOF\n"
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, written to standard output\n")
cli_case(dash_pages RC 0 ARGS --pages - SETUP "copy @SAMPLE@ in.pdf" "stdin in.pdf" STDOUT "10\n")
cli_case(stdin_without_output RC 2 ARGS -
         STDERR "saddlix: missing OUTPUT\\.pdf \\(standard input has no name to make one from\\)${hint}")
# Several inputs: each booklet beside its input (or in --output-dir), one
# line each as it finishes (in any order), a closing count, status 1 when
# any failed, and a failure leaves no file.
cli_case(several_inputs RC 1 ARGS a.pdf b.pdf junk.pdf SETUP "copy @SAMPLE@ a.pdf" "copy @SAMPLE@ b.pdf" "text junk.pdf x"
         STDERR "saddlix: [^\n]+\nsaddlix: [^\n]+\nsaddlix: [^\n]+\nsaddlix: 2 booklets, 1 failed\n"
         AFTER "pages a-booklet.pdf 6" "pages b-booklet.pdf 6" "files a.pdf b.pdf junk.pdf a-booklet.pdf b-booklet.pdf")
cli_case(output_dir RC 0 ARGS -q --output-dir out a.pdf SETUP "copy @SAMPLE@ a.pdf" "dir out"
         AFTER "pages out/a-booklet.pdf 6")
cli_case(output_dir_missing RC 1 ARGS --output-dir none a.pdf SETUP "copy @SAMPLE@ a.pdf"
         STDERR "saddlix: a\\.pdf: cannot write none/a-booklet\\.pdf: No such file or directory\nsaddlix: 0 booklets, 1 failed\n")
cli_case(unknown_long_option RC 2 ARGS --frobnicate @SAMPLE@ out.pdf
         STDERR "saddlix: unknown option '--frobnicate'${hint}" AFTER "files")
cli_case(unknown_short_option RC 2 ARGS -x @SAMPLE@ out.pdf
         STDERR "saddlix: unknown option '-x'${hint}" AFTER "files")
cli_case(flag_with_value RC 2 ARGS --quiet=yes @SAMPLE@ out.pdf
         STDERR "saddlix: option '--quiet=yes' takes no value${hint}")
cli_case(unknown_sheet RC 2 ARGS --sheet b9 @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'sheet': 'b9' \\(expected auto, a3, a4, [^\n]*\\)${hint}"
         AFTER "files")
cli_case(unknown_sheet_keeps_output RC 2 ARGS --sheet=quarto @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'sheet': 'quarto' .*${hint}"
         SETUP "text out.pdf keep" AFTER "holds out.pdf keep" "files out.pdf")
cli_case(sheet_without_value RC 2 ARGS @SAMPLE@ out.pdf --sheet
         STDERR "saddlix: option '--sheet' needs a value${hint}")
cli_case(short_sheet_without_value RC 2 ARGS @SAMPLE@ out.pdf -s
         STDERR "saddlix: option '-s' needs a value${hint}")
# Every option's bad value is a usage error with the library's message.
foreach(bad "margin;-2mm" "gutter;wide" "creep;1furlong" "scale;0" "binding;top"
            "duplex;flip" "range;0-3" "signature;-1" "cover;maybe" "sides;left"
            "sheets;4-2" "content;raw" "max-decode;0" "threads;0" "objects;zip" "back-offset;1mm"
            "back-scale;1.1")
  list(GET bad 0 opt)
  list(GET bad 1 val)
  cli_case(bad_${opt} RC 2 ARGS --${opt} ${val} @SAMPLE@ out.pdf
           STDERR "saddlix: bad value for option '${opt}': '${val}' \\(expected [^\n]+\\)${hint}"
           AFTER "files")
endforeach()
# The page options' other malformed values, each its own case.
set(i 0)
foreach(bad "range;1,,2" "range;0" "range;3-0" "range;1-x" "range;-3" "range;blank-2" "range;z-y"
            "range;1-2-3" "range;2.5" "signature;2.5" "signature;x" "signature;+3"
            "cover;2" "sides;fronts" "sheets;0" "sheets;1-" "sheets;a" "sheets;-2" "sheets;2-0")
  list(GET bad 0 opt)
  list(GET bad 1 val)
  math(EXPR i "${i} + 1")
  string(REPLACE "." "\\." val_re "${val}")
  string(REPLACE "+" "\\+" val_re "${val_re}")
  cli_case(bad_${opt}_${i} RC 2 ARGS --${opt}=${val} @SAMPLE@ out.pdf
           STDERR "saddlix: bad value for option '${opt}': '${val_re}' \\(expected [^\n]+\\)${hint}"
           AFTER "files")
endforeach()
# A page or sheet that the document does not have is known only once it is
# read: a failure of the booklet (status 1), not a usage error.
cli_case(range_past_the_end RC 1 ARGS --range 1-3,11 @SAMPLE@ out.pdf
         STDERR "saddlix: range names page 11, but the document has 10 pages\n" AFTER "files")
cli_case(range_open_past_the_end RC 1 ARGS --range 12- one.pdf out.pdf SETUP "pdf one.pdf 612 792 1"
         STDERR "saddlix: range names page 12, but the document has 1 page\n" AFTER "files one.pdf")
cli_case(sheets_past_the_end RC 1 ARGS --sheets 2-4 @SAMPLE@ out.pdf
         STDERR "saddlix: sheets names sheet 4, but the booklet has 3 sheets\n"
         SETUP "text out.pdf keep" AFTER "holds out.pdf keep" "files out.pdf")
cli_case(option_without_value RC 2 ARGS @SAMPLE@ out.pdf --margin
         STDERR "saddlix: option '--margin' needs a value${hint}")
cli_case(switch_with_value RC 2 ARGS --recover=yes @SAMPLE@ out.pdf
         STDERR "saddlix: option '--recover=yes' takes no value${hint}")
cli_case(pages_without_input RC 2 ARGS --pages STDERR "saddlix: missing INPUT\\.pdf${hint}")
cli_case(pages_extra_argument RC 2 ARGS --pages @SAMPLE@ out.pdf
         STDERR "saddlix: too many arguments for --pages: 'out\\.pdf'${hint}" AFTER "files")

# The duplex test sheet: one output file, no input
cli_case(test_sheet RC 0 ARGS --test-sheet --duplex long --back-offset=1mm,-2mm --margin 5mm sheet.pdf
         STDERR "saddlix: duplex test sheet, 1 sheet, 2 output pages, ${a4}, duplex long, back-offset 1mm,-2mm, written to sheet\\.pdf\n"
         AFTER "pages sheet.pdf 2" "size sheet.pdf 841.89 595.28" "qpdf sheet.pdf")
cli_case(test_sheet_letter_quiet RC 0 ARGS -q --test-sheet --sheet letter sheet.pdf
         AFTER "size sheet.pdf 792 612" "files sheet.pdf")
cli_case(test_sheet_without_output RC 2 ARGS --test-sheet STDERR "saddlix: missing OUTPUT\\.pdf${hint}")
cli_case(test_sheet_extra_argument RC 2 ARGS --test-sheet @SAMPLE@ out.pdf
         STDERR "saddlix: too many arguments for --test-sheet: 'out\\.pdf'${hint}" AFTER "files")
cli_case(test_sheet_with_pages RC 2 ARGS --test-sheet --pages out.pdf
         STDERR "saddlix: --test-sheet and --pages cannot be combined${hint}" AFTER "files")
cli_case(test_sheet_unwritable RC 1 ARGS --test-sheet missing/sheet.pdf
         STDERR "saddlix: cannot write missing/sheet\\.pdf: No such file or directory\n" AFTER "files")

# The dummy: a booklet of placeholders, said in the summary
cli_case(dummy RC 0 ARGS --dummy --sheet a5 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, dummy, 3 sheets, 6 output pages, A5 \\(595\\.28 x 419\\.53 pt\\), written to out\\.pdf\n"
         AFTER "pages out.pdf 6" "size out.pdf 595.28 419.53" "qpdf out.pdf")
cli_case(dummy_with_value RC 2 ARGS --dummy=yes @SAMPLE@ out.pdf
         STDERR "saddlix: option '--dummy=yes' takes no value${hint}" AFTER "files")

# The plan: printed on stdout, nothing written
cli_case(plan_text RC 0 ARGS --plan --sheet a5 @SAMPLE@
         STDOUT "plan: 10 input pages, saddle \\(2 cells a side\\), 1 signature of 3 sheets, 3 press sheets of 595\\.28 x 419\\.53 pt \\(210 x 148 mm\\), 6 output pages\nprint on both sides, flipping on the short edge.*"
         AFTER "files")
cli_case(plan_json RC 0 ARGS --plan=json --duplex long @SAMPLE@
         STDOUT "{\n  \"format\": \"saddlix-plan\",\n  \"version\": 1,\n.*\"duplex\": \"long\".*\n}\n" AFTER "files")
cli_case(plan_bad_form RC 2 ARGS --plan=xml @SAMPLE@
         STDERR "saddlix: bad value for --plan: 'xml' \\(expected text or json\\)${hint}")
cli_case(plan_without_input RC 2 ARGS --plan STDERR "saddlix: missing INPUT\\.pdf${hint}")
cli_case(plan_extra_argument RC 2 ARGS --plan @SAMPLE@ out.pdf
         STDERR "saddlix: too many arguments for --plan: 'out\\.pdf'${hint}" AFTER "files")
cli_case(plan_with_pages RC 2 ARGS --plan --pages @SAMPLE@
         STDERR "saddlix: --plan and --pages cannot be combined${hint}")
cli_case(plan_range_past_the_end RC 1 ARGS --plan --range 1-11 @SAMPLE@
         STDERR "saddlix: range names page 11, but the document has 10 pages\n")
cli_case(plan_margin_without_room RC 2 ARGS --plan --margin 5in @SAMPLE@
         STDERR "saddlix: bad value for option 'margin': [^\n]*${hint}")

# Page count: the number alone on stdout, nothing on stderr
cli_case(pages RC 0 ARGS --pages @SAMPLE@ STDOUT "10\n")
cli_case(pages_short_quiet RC 0 ARGS -qp @SAMPLE@ STDOUT "10\n")
cli_case(pages_one RC 0 ARGS --pages one.pdf STDOUT "1\n" SETUP "pdf one.pdf 612 792 1")
cli_case(pages_missing_file RC 1 ARGS --pages nothing.pdf STDERR "saddlix: [^\n]+\n")
cli_case(pages_not_pdf RC 1 ARGS --pages junk.pdf STDERR "saddlix: [^\n]+\n"
         SETUP "text junk.pdf hello")
cli_case(pages_encrypted RC 1 ARGS --pages enc.pdf STDERR "saddlix: [^\n]*encrypt[^\n]*\n"
         SETUP "pdf enc.pdf 595 842 1 encrypt")
# A document that the empty user password opens is counted as a booklet
# would read it (the manual page says so).
cli_case(pages_encrypted_opened RC 0 ARGS --pages enc.pdf STDOUT "4\n"
         SETUP "copy ${PROJECT_SOURCE_DIR}/tests/corpus/q-encrypted.pdf enc.pdf")

# Booklets: one summary line on stderr, nothing on stdout
cli_case(booklet RC 0 ARGS @SAMPLE@ out.pdf STDERR "${sample_summary}"
         AFTER "pages out.pdf 6" "size out.pdf 841.89 595.28" "qpdf out.pdf" "files out.pdf")
cli_case(booklet_quiet RC 0 ARGS -q @SAMPLE@ out.pdf AFTER "pages out.pdf 6")
cli_case(booklet_quiet_long RC 0 ARGS @SAMPLE@ out.pdf --quiet AFTER "pages out.pdf 6")
cli_case(sheet_upper_case RC 0 ARGS --sheet LETTER @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, Letter \\(792 x 612 pt\\), written to out\\.pdf\n"
         AFTER "size out.pdf 792 612")
cli_case(sheet_mixed_case RC 0 ARGS --sheet=A3 @SAMPLE@ out.pdf
         STDERR "saddlix: .*, A3 \\(1190\\.55 x 841\\.89 pt\\), written to out\\.pdf\n"
         AFTER "size out.pdf 1190.55 841.89")
cli_case(sheet_short_bundled RC 0 ARGS -qsa4 @SAMPLE@ out.pdf AFTER "size out.pdf 841.89 595.28")
cli_case(sheet_auto_named RC 0 ARGS -s Auto @SAMPLE@ out.pdf STDERR "${sample_summary}")
# The automatic choice is reported as the sheet it took.
cli_case(auto_landscape_is_letter RC 0 ARGS wide.pdf out.pdf SETUP "pdf wide.pdf 842 595 1"
         STDERR "saddlix: 1 input page, 1 sheet, 2 output pages, Letter \\(792 x 612 pt\\), written to out\\.pdf\n"
         AFTER "pages out.pdf 2" "size out.pdf 792 612")
cli_case(five_pages RC 0 ARGS five.pdf out.pdf SETUP "pdf five.pdf 595 842 5"
         STDERR "saddlix: 5 input pages, 2 sheets, 4 output pages, ${a4}, written to out\\.pdf\n"
         AFTER "pages out.pdf 4" "qpdf out.pdf")
cli_case(dash_file_names RC 0 ARGS -q -- -in.pdf -out.pdf SETUP "copy @SAMPLE@ -in.pdf"
         AFTER "pages -out.pdf 6")
# The library reports the sheet it chose, also for a booklet sent to a pipe.
cli_case(to_stdout RC 0 ARGS @SAMPLE@ /dev/stdout STDOUT "%PDF-1\\.[45].*"
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, written to /dev/stdout\n")
# Named sizes and WxH; choices that differ from the defaults are named.
cli_case(sheet_a5 RC 0 ARGS --sheet a5 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, A5 \\(595\\.28 x 419\\.53 pt\\), written to out\\.pdf\n"
         AFTER "size out.pdf 595.28 419.53" "qpdf out.pdf")
cli_case(sheet_custom RC 0 ARGS --sheet 400x600 @SAMPLE@ out.pdf
         STDERR "saddlix: [^\n]*, custom \\(600 x 400 pt\\), written to out\\.pdf\n"
         AFTER "size out.pdf 600 400")
# A file that cannot be opened, read or written: the system's reason.
cli_case(input_missing RC 1 ARGS missing.pdf out.pdf
         STDERR "saddlix: cannot open missing\\.pdf: No such file or directory\n" AFTER "files")
cli_case(input_directory RC 1 ARGS dir.pdf out.pdf SETUP "dir dir.pdf"
         STDERR "saddlix: cannot read dir\\.pdf: Is a directory\n" AFTER "absent out.pdf")
cli_case(output_directory_missing RC 1 ARGS @SAMPLE@ none/out.pdf
         STDERR "saddlix: cannot write none/out\\.pdf: No such file or directory\n" AFTER "files")
cli_case(output_is_directory RC 1 ARGS @SAMPLE@ out.pdf SETUP "dir out.pdf"
         STDERR "saddlix: cannot write out\\.pdf: Is a directory\n")
# A decoding budget that stops the object streams holding the page tree is
# named, with the option that raises it, rather than a damaged catalog.
cli_case(max_decode_spent RC 1 ARGS --max-decode 1K in.pdf out.pdf
         SETUP "copy ${PROJECT_SOURCE_DIR}/tests/corpus/q-objstm.pdf in.pdf"
         STDERR "saddlix: decoding limit of 1 KiB reached while reading the object streams. raise --max-decode\n"
         AFTER "absent out.pdf")
# A size without its unit is points: one under an inch is refused, saying so.
cli_case(sheet_without_unit RC 2 ARGS --sheet 8.5x11 @SAMPLE@ out.pdf
         STDERR "saddlix: sheet 8\\.5x11 is 0\\.12 x 0\\.15 in: give a unit, such as 8\\.5x11in\nTry 'saddlix --help' for more information\\.\n"
         AFTER "absent out.pdf")
cli_case(choices_named RC 0 ARGS --binding=right --duplex long --binding left --margin 0 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, duplex long, written to out\\.pdf\n")
# Page options: the summary tells the selection and the signatures.
cli_case(signatures RC 0 ARGS --signature 1 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 signatures of 1 sheet, 3 sheets, 6 output pages, ${a4}, written to out\\.pdf\n"
         AFTER "pages out.pdf 6" "qpdf out.pdf")
cli_case(one_large_signature RC 0 ARGS --signature=5 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 1 signature of 3 sheets, 3 sheets, 6 output pages, ${a4}, written to out\\.pdf\n")
cli_case(signature_zero_is_the_default RC 0 ARGS --signature 0 @SAMPLE@ out.pdf STDERR "${sample_summary}")
# Threads change nothing of the booklet, so the summary leaves them out.
cli_case(threads_not_named RC 0 ARGS --threads 3 @SAMPLE@ out.pdf STDERR "${sample_summary}" AFTER "qpdf out.pdf")
# Objects: auto (the default, left out of the summary) packs them for a
# source that packs its own, or when plain would outgrow the source.
cli_case(objects_auto_keeps_a_plain_source_plain RC 0 ARGS -q @CORPUS@/chromium-5.pdf out.pdf
         AFTER "header out.pdf %PDF-1.4" "qpdf out.pdf")
# The sample's plain booklet would be larger than the sample.
cli_case(objects_auto_packs_when_plain_would_outgrow_the_source RC 0 ARGS -q @SAMPLE@ out.pdf
         AFTER "header out.pdf %PDF-1.5" "qpdf out.pdf")
cli_case(objects_auto_packs_for_a_packed_source RC 0 ARGS -q --objects auto @CORPUS@/q-objstm.pdf out.pdf
         AFTER "header out.pdf %PDF-1.5" "qpdf out.pdf" "pages out.pdf 2")
cli_case(objects_plain_for_a_packed_source RC 0 ARGS -q --objects plain @CORPUS@/q-objstm.pdf out.pdf
         AFTER "header out.pdf %PDF-1.4" "qpdf out.pdf")
cli_case(objects_packed_named RC 0 ARGS --objects packed @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, objects packed, written to out\\.pdf\n"
         AFTER "header out.pdf %PDF-1.5" "qpdf out.pdf" "pages out.pdf 6")
cli_case(selection_and_cover RC 0 ARGS --range 1-4,blank,z --cover on @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 6 selected, 2 sheets, 4 output pages, ${a4}, range 1-4,blank,z, cover on, written to out\\.pdf\n"
         AFTER "pages out.pdf 4" "qpdf out.pdf")
cli_case(fronts_of_two_sheets RC 0 ARGS --sides front --sheets 2-3 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 2 output pages, ${a4}, sides front, sheets 2-3, written to out\\.pdf\n"
         AFTER "pages out.pdf 2" "qpdf out.pdf")
cli_case(everything_at_once RC 0 ARGS --range z-1,blank,1-5 --signature 2 --cover on --sides back --sheets 3-4
         @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 16 selected, 2 signatures of 2 sheets, 4 sheets, 2 output pages, ${a4}, range z-1,blank,1-5, cover on, sides back, sheets 3-4, written to out\\.pdf\n"
         AFTER "pages out.pdf 2" "qpdf out.pdf")
# Every placement choice is named as typed, in the order given; a choice
# set back to its default drops out.
cli_case(placement_choices_named RC 0
         ARGS --margin 5mm --gutter=12 --scale 0.9 --binding right --duplex long --creep 1mm --sheet a5
              @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, A5 \\(595\\.28 x 419\\.53 pt\\), 10 pages clipped, up to 85\\.7 mm, margin 5mm, gutter 12, scale 0\\.9, binding right, duplex long, creep 1mm, written to out\\.pdf\n"
         AFTER "pages out.pdf 6" "size out.pdf 595.28 419.53" "qpdf out.pdf")
# The back correction, negative values given as the next word; set back
# to its default, it drops out.
cli_case(back_correction_named RC 0 ARGS --back-offset -1mm,0.5mm --back-scale 0.999 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, back-offset -1mm,0\\.5mm, back-scale 0\\.999, written to out\\.pdf\n"
         AFTER "pages out.pdf 6" "qpdf out.pdf")
cli_case(back_correction_reset RC 0 ARGS --back-offset=2,2 --back-scale 1.01 --back-offset 0,0 --back-scale 1
         @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, written to out\\.pdf\n")
# Pages larger than their half are clipped to it: the summary counts them
# and tells the most any reaches out (the landscape page 5: 210.5 pt).
cli_case(scale_modes_named RC 0 ARGS --scale shrink --scale none --creep 2 --creep 0 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, 10 pages clipped, up to 74\\.2 mm, scale none, written to out\\.pdf\n"
         AFTER "qpdf out.pdf")
cli_case(creep_clips RC 0 ARGS --creep 20mm @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets, 6 output pages, ${a4}, 8 pages clipped, up to 20\\.0 mm, creep 20mm, written to out\\.pdf\n")
# Folds beyond one: the summary tells the layout, its cells, how to fold
# and cut, and the duplex edge that suits the sheet, and the layout, up and
# stack choices are not repeated. A quarto sheet is upright. (The pieces
# are joined by semicolons, which a CMake list would split: "." stands for
# them here.)
cli_case(layout_quarto RC 0 ARGS --layout quarto @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 2 signatures of 1 sheet, 2 sheets, 4 output pages, ${a4}, quarto: 8 pages a sheet, 4 cells a side. fold head then spine. cut the head open. duplex long suits this sheet, written to out\\.pdf\n"
         AFTER "pages out.pdf 4" "size out.pdf 595.28 841.89" "qpdf out.pdf")
cli_case(layout_octavo_signature RC 0 ARGS --layout OCTAVO --signature 2 --duplex long @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 1 signature of 1 sheet, 1 sheet, 2 output pages, ${a4}, octavo: 16 pages a sheet, 8 cells a side.*. duplex short suits this sheet, duplex long, written to out\\.pdf\n"
         AFTER "pages out.pdf 2" "size out.pdf 841.89 595.28" "qpdf out.pdf")
cli_case(up_two_nested RC 0 ARGS --up 2 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets on 2 press sheets, 4 output pages, ${a4}, saddle: 4 pages a sheet, 4 cells a side. fold once at the spine and staple. cut each press sheet into 2 rows and put each row's pile inside the one above. duplex long suits this sheet, written to out\\.pdf\n"
         AFTER "pages out.pdf 4" "size out.pdf 595.28 841.89" "qpdf out.pdf")
cli_case(up_three_repeated RC 0 ARGS --up 3 --stack repeat --sheet a3 @SAMPLE@ out.pdf
         STDERR "saddlix: 10 input pages, 3 sheets on 3 press sheets, 6 output pages, A3 [^,]+, saddle: 4 pages a sheet, 6 cells a side.*. cut each press sheet into 3 rows: 3 booklets alike. duplex long suits this sheet, written to out\\.pdf\n"
         AFTER "pages out.pdf 6" "size out.pdf 841.89 1190.55" "qpdf out.pdf")
cli_case(layout_saddle_is_the_default RC 0 ARGS --layout saddle --up 1 @SAMPLE@ out.pdf STDERR "${sample_summary}")
cli_case(layout_unknown RC 2 ARGS --layout folio @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'layout': 'folio' \\(expected saddle, quarto or octavo\\)${hint}"
         SETUP "text out.pdf keep" AFTER "holds out.pdf keep")
cli_case(up_out_of_range RC 2 ARGS --up 9 @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'up': '9' \\(expected a number of booklet sheets from 1 to 8 cut from each press sheet\\)${hint}")
cli_case(stack_without_up RC 2 ARGS --stack repeat @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'stack': 'repeat' needs option 'up' of 2 or more${hint}"
         SETUP "text out.pdf keep" AFTER "holds out.pdf keep" "files out.pdf")
cli_case(cells_without_room RC 2 ARGS --layout octavo --up 8 --sheet 5x5mm @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'sheet': the 14\\.17 x 14\\.17 pt sheet leaves cells of 3\\.54 x 0\\.89 pt, too small for a page${hint}"
         SETUP "text out.pdf keep" AFTER "holds out.pdf keep")
# Room is known only with the sheet: such a value is still a usage error,
# named with its size in points, and nothing is written.
cli_case(margin_without_room RC 2 ARGS --sheet a6 --margin 3in @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'margin': 216 pt leaves no room on the 419\\.53 x 297\\.64 pt sheet${hint}"
         SETUP "text out.pdf keep" AFTER "holds out.pdf keep" "files out.pdf")
cli_case(gutter_without_room RC 2 ARGS --margin 20 --gutter 30cm @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'gutter': 850\\.39 pt leaves no room on the 841\\.89 x 595\\.28 pt sheet with margin 20 pt${hint}"
         AFTER "files")
cli_case(creep_past_the_fold RC 2 ARGS --sheet letter --creep 6in @SAMPLE@ out.pdf
         STDERR "saddlix: bad value for option 'creep': 432 pt pushes pages past the fold \\(a half is 396 pt wide\\)${hint}"
         AFTER "files")
cli_case(replaces_output RC 0 ARGS -q @SAMPLE@ out.pdf SETUP "text out.pdf old"
         AFTER "pages out.pdf 6" "files out.pdf")

# Failures: status 1, the library's reason, and no file written or changed
cli_case(missing_input RC 1 ARGS nothing.pdf out.pdf STDERR "saddlix: [^\n]+\n" AFTER "files")
cli_case(not_pdf RC 1 ARGS junk.pdf out.pdf STDERR "saddlix: [^\n]+\n"
         SETUP "text junk.pdf hello" AFTER "files junk.pdf")
cli_case(failure_keeps_output RC 1 ARGS -q junk.pdf out.pdf STDERR "saddlix: [^\n]+\n"
         SETUP "text junk.pdf hello" "text out.pdf keep"
         AFTER "holds out.pdf keep" "files junk.pdf out.pdf")
# Loads (so the count works) but fails while the booklet is built.
cli_case(pages_of_unbuildable RC 0 ARGS --pages bad.pdf STDOUT "1\n" SETUP "pdf bad.pdf 595 842 1 dct-array")
cli_case(failure_while_building_keeps_output RC 1 ARGS bad.pdf out.pdf
         STDERR "saddlix: page 1[^\n]+\n"
         SETUP "pdf bad.pdf 595 842 1 dct-array" "text out.pdf keep"
         AFTER "holds out.pdf keep" "files bad.pdf out.pdf")
cli_case(encrypted RC 1 ARGS enc.pdf out.pdf STDERR "saddlix: [^\n]*encrypt[^\n]*\n"
         SETUP "pdf enc.pdf 595 842 1 encrypt" AFTER "files enc.pdf")
cli_case(unwritable_output RC 1 ARGS @SAMPLE@ no/such/dir/out.pdf STDERR "saddlix: [^\n]+\n"
         AFTER "files")

# Encrypted documents (made by qpdf, see tests/corpus/encrypted.tsv): the
# password on the command line or from a file; the messages of a missing or
# wrong password and of a document that forbids printing.
set(enc_user "copy ${PROJECT_SOURCE_DIR}/tests/corpus/e-r6-user.pdf enc.pdf")
set(enc_no_print "copy ${PROJECT_SOURCE_DIR}/tests/corpus/e-r6-no-print.pdf enc.pdf")
set(enc_summary "saddlix: 4 input pages, 1 sheet, 2 output pages, ${a4}, written to out\\.pdf\n")
set(need_pw "saddlix: a password is needed to open enc\\.pdf: the password is missing or wrong\n")
cli_case(password_opens RC 0 ARGS --password user enc.pdf out.pdf STDERR "${enc_summary}"
         SETUP "${enc_user}" AFTER "files enc.pdf out.pdf")
cli_case(password_owner_opens RC 0 ARGS --password=owner enc.pdf out.pdf STDERR "${enc_summary}"
         SETUP "${enc_user}" AFTER "files enc.pdf out.pdf")
cli_case(password_file_opens RC 0 ARGS --password-file pw.txt enc.pdf out.pdf STDERR "${enc_summary}"
         SETUP "${enc_user}" "text pw.txt user" AFTER "files enc.pdf out.pdf pw.txt")
cli_case(password_missing RC 1 ARGS enc.pdf out.pdf STDERR "${need_pw}"
         SETUP "${enc_user}" AFTER "files enc.pdf")
cli_case(password_wrong RC 1 ARGS --password User enc.pdf out.pdf STDERR "${need_pw}"
         SETUP "${enc_user}" "text out.pdf keep" AFTER "holds out.pdf keep" "files enc.pdf out.pdf")
cli_case(password_file_wrong RC 1 ARGS --password-file pw.txt enc.pdf out.pdf STDERR "${need_pw}"
         SETUP "${enc_user}" "text pw.txt owner2" AFTER "files enc.pdf pw.txt")
cli_case(password_file_unreadable RC 1 ARGS --password-file none.txt enc.pdf out.pdf
         STDERR "saddlix: cannot read password file none\\.txt: No such file or directory\n" SETUP "${enc_user}"
         AFTER "files enc.pdf")
# A directory is no empty password.
cli_case(password_file_directory RC 1 ARGS --password-file pw enc.pdf out.pdf
         STDERR "saddlix: cannot read password file pw: Is a directory\n" SETUP "${enc_user}" "dir pw"
         AFTER "absent out.pdf")
cli_case(password_file_without_value RC 2 ARGS enc.pdf out.pdf --password-file
         STDERR "saddlix: option '--password-file' needs a value${hint}" SETUP "${enc_user}")
cli_case(printing_forbidden RC 1 ARGS enc.pdf out.pdf
         STDERR "saddlix: printing is not allowed by the permissions of enc\\.pdf \\(the owner password lifts this\\)\n"
         SETUP "${enc_no_print}" AFTER "files enc.pdf")
# The page count reads the file as the booklet does.
cli_case(pages_with_password RC 0 ARGS --pages --password user enc.pdf STDOUT "4\n" SETUP "${enc_user}")
cli_case(pages_with_password_file RC 0 ARGS -p --password-file pw.txt enc.pdf STDOUT "4\n"
         SETUP "${enc_user}" "text pw.txt user")
cli_case(pages_without_password RC 1 ARGS --pages enc.pdf STDERR "${need_pw}" SETUP "${enc_user}")
cli_case(printing_forbidden_owner RC 0 ARGS --password owner enc.pdf out.pdf STDERR "${enc_summary}"
         SETUP "${enc_no_print}" AFTER "files enc.pdf out.pdf")

# Writing over the input: allowed unless refused on request
cli_case(in_place RC 0 ARGS -q in.pdf in.pdf SETUP "copy @SAMPLE@ in.pdf"
         AFTER "pages in.pdf 6" "files in.pdf")
cli_case(protect_input RC 1 ARGS --no-overwrite-input in.pdf ./in.pdf
         SETUP "copy @SAMPLE@ in.pdf"
         STDERR "saddlix: refusing to write the booklet over the input in\\.pdf\n"
         AFTER "same in.pdf @SAMPLE@" "files in.pdf")
cli_case(protect_input_hard_link RC 1 ARGS --no-overwrite-input in.pdf alias.pdf
         SETUP "copy @SAMPLE@ in.pdf" "link in.pdf alias.pdf"
         STDERR "saddlix: refusing to write the booklet over the input in\\.pdf\n"
         AFTER "same in.pdf @SAMPLE@" "files in.pdf alias.pdf")
cli_case(protect_input_other_file RC 0 ARGS -q --no-overwrite-input in.pdf out.pdf
         SETUP "copy @SAMPLE@ in.pdf" AFTER "pages out.pdf 6" "same in.pdf @SAMPLE@")

# A file cut short before its catalog: the page tree's message says what
# --recover is for, and with it the pages before the cut make the booklet.
set(cut16 "cut ${PROJECT_SOURCE_DIR}/tests/corpus/cairo-16.pdf in.pdf 30")
cli_case(cut_without_recover RC 1 ARGS in.pdf out.pdf SETUP "${cut16}"
         STDERR "saddlix: catalog \\(obj 1\\) has no /Pages reference \\(--recover imposes the pages found by scanning the file\\)\n"
         AFTER "absent out.pdf")
cli_case(cut_recovered RC 0 ARGS --recover in.pdf out.pdf SETUP "${cut16}"
         STDERR "saddlix: 11 input pages \\(11 recovered, 2 missing objects: text may not print\\), 3 sheets, 6 output pages, ${a4}, written to out\\.pdf\n"
         AFTER "qpdf out.pdf")
# Cut short after its page tree: the fonts are lost, so without --recover
# nothing is written, and with it the summary says what will not print (the
# "." in the message stands for its ";", which would split a CMake list).
set(cut_chromium "cut ${PROJECT_SOURCE_DIR}/tests/corpus/chromium-5.pdf in.pdf 60")
cli_case(cut_objects_lost RC 1 ARGS in.pdf out.pdf SETUP "${cut_chromium}"
         STDERR "saddlix: in\\.pdf seems cut short: 1 object that its pages use is missing \\(fonts\\). --recover makes the booklet anyway\n"
         AFTER "absent out.pdf")
cli_case(cut_objects_lost_recovered RC 0 ARGS --recover in.pdf out.pdf SETUP "${cut_chromium}"
         STDERR "saddlix: 5 input pages \\(1 missing object: text may not print\\), 2 sheets, 4 output pages, ${a4}, written to out\\.pdf\n"
         AFTER "qpdf out.pdf")
cli_case(cut_recover_finds_nothing RC 1 ARGS --recover in.pdf out.pdf
         SETUP "cut ${PROJECT_SOURCE_DIR}/tests/corpus/gs-17.pdf in.pdf 30"
         STDERR "saddlix: catalog \\(obj 1\\) has no /Pages reference\n" AFTER "absent out.pdf")

# The options named by --help, the manual page, the README's table and the
# completion are one set, which holds the library's vocabulary, and Python's
# create() documents exactly that vocabulary.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME cli_option_sets
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/option_sets.py ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:saddlix_cli>)
endif()
