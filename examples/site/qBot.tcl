set monitor_file ""
set approved_chans ""
# Stand-in for the IRC bot's script qBot.tcl, which comes with the bot's add-on, not with this
# project: Ardwyn's Finish rewrites the two lines above (the announce file and the channels).
putlog "qBot stand-in loaded: it announces nothing"
