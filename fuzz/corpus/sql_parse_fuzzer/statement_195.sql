UPDATE t
 SET a = 1
 FROM u