CREATE
  unique INDEX x ON t (a