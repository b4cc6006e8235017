Open [Prm.ws]
Project Main
Verify CL *
Log done [1 + 2] [[x]
