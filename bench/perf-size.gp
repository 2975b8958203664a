# Cost of one document's meta.xml against its size: floor, stock, plugin.
# Usage: gnuplot -e "data='perf-size.dat'; out='perf-size.svg'" perf-size.gp
set terminal svg size 760,460 dynamic font "sans,12" background rgb "white"
set output out
set logscale xy
set xlabel "meta.xml size (bytes)"
set ylabel "microseconds per document"
set key top left
set grid
set format x "%.0s%c"
plot data using 1:3 with linespoints title "stock minizip read", \
     data using 1:5 with linespoints title "plugin: all 20 fields (27 requests)", \
     data using 1:4 with linespoints title "plugin: first request", \
     data using 1:2 with linespoints title "floor: open, pread, inflate"
