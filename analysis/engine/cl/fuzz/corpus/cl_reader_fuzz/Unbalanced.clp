PGM
  DO
    DO
  ENDDO
ENDPGM /* unbalanced */
