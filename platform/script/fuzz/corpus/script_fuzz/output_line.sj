Log hello [1 + 2]
