SELECT a
  -- note
  FROM t /* block
 comment */ WHERE
 a IN (1, ?) ORDER BY b NOCASE TOP x