"""Controller simulator for the serial tools' tests.

It speaks the controllers' frame protocol on the master side of a
pseudo-terminal pair and knows nothing of the programs' own classes, so a test
checks the bytes on the wire.

    frame       the frame codec: CRC-16, DLE stuffing, decoder, long frames
    ptypair     a raw pseudo-terminal pair whose slave path a program opens
    controller  a controller that records every frame and answers as scripted
"""
