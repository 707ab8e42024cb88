# The soak's plot: the room process's RSS (left axis) and CPU (right axis) over the
# class, from plot.tsv written by soak_report.py. gnuplot -e "folder='...'" soak_plot.gp
set terminal pngcairo size 900,420 font "sans,10"
set output folder."/soak.png"
set title "Room process during the soak (10 s samples)"
set xlabel "minutes since the class started"
set ylabel "RSS (MB)"
set y2label "CPU (% of one core)"
set ytics nomirror
set y2tics
set y2range [0:*]
set key top left
set grid
plot folder."/plot.tsv" using 1:2 with lines lw 2 title "RSS (MB)" axes x1y1, \
     folder."/plot.tsv" using 1:3 with lines lw 1 title "CPU (%)" axes x1y2
