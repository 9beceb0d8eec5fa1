-- Live notices of the records table: the service sends the changes of the
-- tables in its realtime publication, under the readers' row rules. A plain
-- PostgreSQL (the tests) has no such publication and takes a trigger instead.
do $$
begin
  if exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    alter publication supabase_realtime add table public.records;
  end if;
end
$$;
