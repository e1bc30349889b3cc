// Views of the mixer model; the files follow as the panels are built.
