PGM
  DCL &A *CHAR 5 VALUE('never closed
  CALL PGM(X) +
