/* lead */ select
*
from t
where a = 1