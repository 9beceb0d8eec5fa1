-- Tests only: a plain PostgreSQL has no realtime publication, so each change
-- of records is announced on the channel "records_changes" with its company
-- and event, which the SQL adapter's live channel listens to.
create function public.announce_record_change() returns trigger
  language plpgsql set search_path = public, pg_temp
as $$
begin
  perform pg_notify('records_changes', json_build_object(
    'company', coalesce(new.company_id, old.company_id), 'event', tg_op)::text);
  return null;
end
$$;

create trigger records_announce after insert or update or delete on public.records
  for each row execute function public.announce_record_change();
