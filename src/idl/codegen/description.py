"""The three IDL modules of the Java server, as the generator reads them.

Member order is wire order. The hand-written .idl files beside this folder say the same for other
ORBs; the interoperability tests compare the two through the TypeCodes.
"""
from model import Module

# --- ZMAktlov: the LOV servant ---------------------------------------------------------------
ktlov = Module("ZMAktlov")
ktlov.typedef("SeqOctet", "sequence<octet>")
ktlov.typedef("SeqXMLGroupPaths", "sequence<SeqOctet>")
ktlov.struct("ErrorInfo", "childError:sequence<self> errCode:long errmsg:wstring")
ktlov.interface("ktlov", """
long initialization(in wstring logonToken, in wstring cuid, in wstring moduleName, out long documentId)
long putGroupPaths(in long documentId, in SeqXMLGroupPaths groupPaths)
long getSchema(in long documentId, out SeqOctet schema)
long putRowsetMetaData(in long documentId, in SeqOctet metaData)
long putBatchSize(in long documentId, in long batchSize)
long getBatchSize(in long documentId, out long batchSize)
long getFirstRecordBatch(in long documentId, out SeqOctet batch)
long getNextRecordBatch(in long documentId, out SeqOctet batch, out boolean moreBatches)
long getConnInfosForMissingInfo(in long documentId, out SeqOctet connInfos)
long putConnInfosForMissingInfo(in long documentId, in SeqOctet connInfos)
long getParametersForMissingInfo(in long documentId, out SeqOctet parameters)
long putParameterValuesForMissingInfo(in long documentId, in SeqOctet parameters)
long termination(in long documentId)
long initializationEx(in wstring logonToken, in wstring cuid, in wstring moduleName, out long documentId, out ErrorInfo error)
long getDbSchema(in long documentId, out SeqOctet schema, out ErrorInfo error)
long createRowsets(in long documentId, in SeqXMLGroupPaths groupPaths, in SeqOctet metaData, out ErrorInfo error)
long setMaximumRecords(in long documentId, in long maxRecords, out ErrorInfo error)
long getNextRowset(in long documentId, out SeqOctet rowset, out boolean moreRowsets, out ErrorInfo error)
long getConnectionInfosForMissingInfo(in long documentId, out SeqOctet connInfos, out ErrorInfo error)
long putConnectionInfosForMissingInfo(in long documentId, in SeqOctet connInfos, out ErrorInfo error)
long getParamsForMissingInfo(in long documentId, out SeqOctet parameters, out ErrorInfo error)
long putParamValuesForMissingInfo(in long documentId, in SeqOctet parameters, out ErrorInfo error)
long terminationEx(in long documentId, out ErrorInfo error)
""")
for tc in ["SeqOctet", "SeqXMLGroupPaths", "ErrorInfo", "ErrorInfo_TYPE", "ktlov",
           "sequence<SeqOctet>", "sequence<ErrorInfo>"]:
    ktlov.typecode(tc)

# --- ZMAdbdll: the database driver -----------------------------------------------------------
db = Module("ZMAdbdll")
db.typedef("SeqByte", "sequence<char>")
db.typedef("SeqOctet", "sequence<octet>")
db.enum("DbProductCode", "DbProduct_Unknown DbProduct_Standard DbProduct_Professional "
        "DbProduct_Developer DbProduct_Enterprise")
db.enum("DbOEMMode", "DbOEMMode_Unknown DbOEMMode_RegularRetail DbOEMMode_Kelmar")
db.struct("DbInitializationInfo", "structSize:ulong runtimeLocation:ulong dllSearchPath:wstring "
          "tempFilePath:wstring inThreadSafeMode:boolean productCode:DbProductCode_TYPE OEMMode:DbOEMMode_TYPE")
db.enum("DbError", """DbErr_NoError DbErr_VendorError DbErr_CSError DbErr_MemoryFull DbErr_Unexpected
    DbErr_InvalidArgument DbErr_NotImplemented DbErr_AsyncOperationCancelled DbErr_LoadFailed
    DbErr_GetInfo_TypeUnknown DbErr_GetInfo_RequireServerInfo DbErr_LogonRequired
    DbErr_Logon_ValueNotOptional DbErr_LogonFailed DbErr_ConnectionFailed DbErr_IncorrectPassword
    DbErr_FileDoesNotExist DbErr_FileCouldNotBeOpened DbErr_FilePermissionError DbErr_UnrecognizedFileType
    DbErr_CompressionError DbErr_TableNotFound DbErr_ExecutingAsynchronously DbErr_CannotAttachToRowset
    DbErr_NullChildRowset DbErr_FailedToOpenRowset DbErr_FieldNotFound DbErr_NoMoreRecords
    DbErr_CannotRestartRowset DbErr_TypeConversionNotPossible DbErr_BufferTooSmall DbErr_DllNotFound
    DbErr_DllMissingFunction DbErr_CannotBuildQuery DbErr_InvalidJoinTreeNode DbErr_InvalidLinkTreeNode
    DbErr_InvalidValueKind DbErr_InvalidSummaryOperator DbErr_InvalidRangeNode DbErr_InvalidRangeOperator
    DBErr_InvalidJoinType DBErr_InvalidDataType DbErr_UnknownQueryTarget DbErr_ClassNotFound
    DbErr_ClassNotInstantiated DbErr_MethodNotFound DbErr_MemberNotFound DbErr_MethodFailed
    DbErr_ForwardOnlyResultSet""")
db.struct("DbErrorInfo", "childError:sequence<self> errCode:DbError_TYPE errmsg:wstring nativeCode:long")
db.enum("DbValueType", """int8sValue int8uValue int16sValue int16uValue int32sValue int32uValue
    numberValue currencyValue booleanValue dateValue timeValue stringValue transitMemoValue memoValue
    blobValue datetimeValue decimalValue int64sValue int64uValue pointerValue interfacePtrValue
    sameAsInputValue unknownValue""")
db.enum("DbValueKind", "DbNullValueKind DbSingleValueKind DbRangeValueKind DbMultipleValuesKind "
        "DbFieldInfoValueKind DbParameterInfoValueKind")
db.struct("DbValue", "structSize:ulong valueKind:DbValueKind_TYPE dataType:DbValueType_TYPE value:any")
db.typedef("SeqDbValues", "sequence<DbValue_TYPE>")
db.struct("DbProperty", "structSize:ulong propertyName:wstring localizedName:wstring description:wstring "
          "dataType:DbValueType_TYPE value:DbValue_TYPE options:ulong childProperties:wstring")
db.enum("DbInfoType", """DbInfo_CanPushDownSorting DbInfo_CanPushDownGrouping DbInfo_CanPushDownSelection
    DbInfo_CanPushDownSelectIsNull DbInfo_CanPushDownOrSelections DbInfo_CanPushDownAggregation
    DbInfo_ExpressionsSupported DbInfo_CanDoSelectDistinct DbInfo_CanShowSqlQuery
    DbInfo_CanConnectAsynchronously DbInfo_CanExecuteAsynchronously DbInfo_CanOpenDataFiles
    DbInfo_CanUseConnectionStrings DbInfo_CanScrollRowsets DbInfo_CanUseBookmarks DbInfo_SupportedJoinTypes
    DbInfo_SupportedLinkTypes DbInfo_QuoteChars DbInfo_QuoteChars2 DbInfo_QuoteChars3
    DbInfo_ResourceVersion DbInfo_IsDatasourceAvailable DbInfo_FetchValuesSequentially
    DbInfo_CanAttachToRowsets DbInfo_ServerEquality DbInfo_CanExecuteCommand DbInfo_ApplyInnerJoinsFirst
    DbInfo_LinksAreReadOnly DbInfo_TablesAreTableJoined DbInfo_ExternalIndexesAreSupported
    DbInfo_SortLinksByJoinType DbInfo_SortLinksByLevel DbInfo_AvoidCyclicSmartLinks
    DbInfo_AvoidManyToOneSmartLinks DbInfo_CanVerifyLightly DbInfo_CanHandleParameterizedCommand""")
db.enum("DbTableType", "TableType_Unknown TableType_BaseTable TableType_View TableType_SystemTable "
        "TableType_Synonym TableType_StoredProc TableType_Alias TableType_CustomCommand")
db.typedef("SeqWstring", "sequence<wstring>")
db.struct("DbTableInfo", """structSize:ulong tableName:wstring description:wstring fullyQualifiedName:wstring
    nQualifiers:ulong qualifiers:SeqWstring tableType:DbTableType_TYPE alias:wstring isFlat:boolean
    isLinkable:boolean externalIndexes:wstring maintainPre9Behaviour:boolean fileName:wstring
    binaryData:sequence<octet> binaryDataLength:ulong canFreeBinaryData:boolean qualifiersDescription:wstring""")
db.typedef("SeqDbTableInfos", "sequence<DbTableInfo_TYPE>")
db.struct("DbFetchTableInfoOptions", "structSize:ulong tableType:DbTableType_TYPE")
db.typedef("SeqDbFetchTableInfoOptions", "sequence<DbFetchTableInfoOptions_TYPE>")
db.struct("DbLogonInfo", "structSize:ulong logonProperties:wstring binaryData:sequence<octet> "
          "binaryDataLength:ulong canFreeBinaryData:boolean derurezoviSessionManager:DbValue_TYPE")
db.struct("DbMatchLogonInfoOptions", "structSize:ulong matchAuthenticationProps:boolean")
db.typedef("SeqDbMatchLogonInfoOptions", "sequence<DbMatchLogonInfoOptions_TYPE>")
db.struct("DbFetchTableOptions", """structSize:ulong includeBaseTable:boolean includeView:boolean
    includeSystemTable:boolean includeSynonym:boolean includeStoredProcedure:boolean includeAlias:boolean
    maxNTables:ulong matchTableName:wstring matchOwnerName:wstring countNTablesFirst:boolean
    nTablesThreshold:ulong""")
db.typedef("SeqDbFetchTableOptions", "sequence<DbFetchTableOptions_TYPE>")
db.enum("DbParameterDirection", "UnknownParameterDirection InputParameter OutputParameter "
        "InputOutputParameter ReturnValueParameter ReturnColumnParameter")
db.struct("DbParameterInfo", """structSize:ulong name:wstring description:wstring
    paramDirection:DbParameterDirection_TYPE dataType:DbValueType_TYPE nBytesInField:ulong attributes:ulong
    precision:ulong nullable:boolean allowMultipleValues:boolean allowRanges:boolean
    defaultValue:DbValue_TYPE allowDiscreteValues:boolean isPartOfGroup:boolean groupNumber:ushort
    isMutuallyExclusiveGroup:boolean isRadioButton:boolean isCheckBox:boolean""")
db.typedef("SeqDbParameterInfos", "sequence<DbParameterInfo_TYPE>")
db.enum("DbFieldKind", "DbFieldKind_Unknown DbFieldKind_Database DbFieldKind_SqlExpression")
db.enum("DbSummaryOperation", "NoOp SumOp AverageOp MaxOp MinOp CountOp DistinctCountOp StandardDevOp "
        "PopStandardDevOp VarianceOp PopVarianceOp")
db.struct("DbFieldInfo", """structSize:ulong table:DbTableInfo_TYPE fieldKind:DbFieldKind_TYPE name:wstring
    expression:wstring summaryOp:DbSummaryOperation_TYPE description:wstring fieldType:DbValueType_TYPE
    nBytesInField:ulong attributes:ulong precision:ulong""")
db.typedef("SeqDbFieldInfos", "sequence<DbFieldInfo_TYPE>")
db.struct("DbIndexInfo", "structSize:ulong name:wstring nColumns:ulong columnNames:wstring "
          "primaryKey:boolean uniqueValues:boolean")
db.typedef("SeqDbIndexInfos", "sequence<DbIndexInfo_TYPE>")
db.struct("DbTableLinkInfo", "structSize:ulong fromTableName:wstring toTableName:wstring nFields:ulong "
          "fromFieldNames:wstring toFieldNames:wstring")
db.struct("DbForeignKeyInfo", "structSize:ulong primaryKeyName:wstring foreignKeyName:wstring "
          "linkInfo:DbTableLinkInfo_TYPE joinType:ulong linkOperator:ulong")
db.typedef("SeqDbForeignKeyInfos", "sequence<DbForeignKeyInfo_TYPE>")
db.enum("DbRangeOperator", """dbSelectIfEqual dbSelectIfNotEqual dbSelectIfLessThan dbSelectIfNotLessThan
    dbSelectIfGreaterThan dbSelectIfNotGreaterThan dbSelectIfLike dbSelectIfNotLike dbSelectIfStartWith
    dbSelectIfNotStartWith dbSelectIfIsNull dbSelectIfNotIsNull""")
db.struct("DbRangeInfo", "structSize:ulong field:DbFieldInfo_TYPE selectionOperator:DbRangeOperator_TYPE "
          "value:DbValue_TYPE")
db.enum("DbFieldRangeNodeType", "DbFieldRange_UnknownNode DbFieldRange_AndNode DbFieldRange_OrNode "
        "DbFieldRange_RangeInfoNode DbFieldRange_InvalidNode")
db.struct("DbFieldRangeNode", "structSize:ulong nodeKind:DbFieldRangeNodeType_TYPE rangeNodes:wstring "
          "rangeInfo:DbRangeInfo_TYPE")
db.struct("DbSortFieldInfo", "structSize:ulong field:DbFieldInfo_TYPE ascending:boolean")
db.typedef("SeqDbSortFieldInfos", "sequence<DbSortFieldInfo_TYPE>")
db.struct("DbGroupFieldInfo", "structSize:ulong field:DbFieldInfo_TYPE")
db.struct("DbTopNInfo", "structSize:ulong groupField:DbFieldInfo_TYPE summaryField:DbFieldInfo_TYPE "
          "doTopN:boolean numToDo:long includeTies:boolean includeOthers:boolean")
db.enum("DbQueryType", "QueryType_Unknown QueryType_CompositeQuery QueryType_ConstructedCommand "
        "QueryType_CustomCommand QueryType_StoredProcedure QueryType_OpenTable QueryType_AttachToRowset "
        "QueryType_OpenChildRowset")
db.struct("DbQueryDefinition1", """structSize:ulong nTables:ulong tables:SeqDbTableInfos
    nRequiredFields:ulong requiredFields:SeqDbFieldInfos joinTreeRoot:wstring
    rangeInfoTree:DbFieldRangeNode_TYPE groupRangeInfoTree:DbFieldRangeNode_TYPE""",
          alias="DbQueryDefinition_TYPE1")
db.struct("DbQueryDefinition2", """nSortFields:ulong sortFields:DbSortFieldInfo_TYPE nGroupFields:ulong
    groupFields:DbGroupFieldInfo_TYPE nParameters:ulong parameters:SeqDbParameterInfos
    parameterInputValues:SeqDbValues selectDistinctRecords:boolean nTopNInfos:ulong
    topNInfos:DbTopNInfo_TYPE""", alias="DbQueryDefinition_TYPE2")
db.struct("DbQueryModifications", """overrideFrom:boolean fromPrefix:wstring fromSuffix:wstring
    overrideWhere:boolean wherePrefix:wstring whereSuffix:wstring overrideOrderBy:boolean
    orderByPrefix:wstring orderBySuffix:wstring""")
db.struct("DbQueryOptions", """structSize:ulong maxRecordsToRead:ulong asyncExecution:boolean
    scrollableCursorRequired:boolean bookmarksRequired:boolean rangeInfoAddedFromLinkInfo:boolean
    queryMods:DbQueryModifications_TYPE useRobustPlan:boolean maintainPre9Behaviour:boolean
    linkOrderingEnforced:boolean""")
db.struct("DbRelationshipInfo", "structSize:ulong relationshipName:wstring linkInfo:DbTableLinkInfo_TYPE "
          "manditory:boolean")
db.struct("DbRelationshipValue", "structSize:ulong relationshipInfo:DbRelationshipInfo_TYPE "
          "parentRowsetHandle:ulong")
db.enum("DbFieldBindingMethod", "BindFieldByOrdinal BindFieldByName")
db.struct("DbFieldBindingInfo", "structSize:ulong bindingMethod:DbFieldBindingMethod_TYPE fieldOrdinal:ulong "
          "fieldName:wstring caseSensitive:boolean occurence:ulong fieldType:DbValueType_TYPE")
db.enum("DbReadLocation", "DbRead_FirstRecord DbRead_NextRecord DbRead_PrevRecord DbRead_LastRecord "
        "DbRead_UseBookmark")
db.struct("DbReadRecordOptions", "structSize:ulong atStartOfRowset:boolean")
db.struct("datetime_value", "year:short month:short day:short time:long")
db.enum("col_type", """ct_int8s ct_int8u ct_int16s ct_int16u ct_int32s ct_int32u ct_number ct_currency
    ct_boolean ct_date ct_time ct_string ct_transientMemo ct_persistentMemo ct_blob ct_dateTime ct_bitmap
    ct_icon ct_picture ct_ole ct_chart ct_unknown ct_null""")
db.union("datum_value", "col_type_TYPE", """ct_int8s:s8:char ct_int8u:u8:char ct_int16s:s16:short
    ct_int16u:u16:short ct_int32s:s32:long ct_int32u:u32:long ct_number:number:double
    ct_currency:currency:double ct_boolean:bool:boolean ct_date:date:datetime_value_TYPE
    ct_time:time:datetime_value_TYPE ct_string:text:wstring ct_transientMemo:t_memo:wstring
    ct_persistentMemo:p_memo:wstring ct_blob:blob:SeqOctet ct_dateTime:datetime:datetime_value_TYPE
    ct_bitmap:bitmap:SeqOctet ct_icon:icon:SeqOctet ct_picture:picture:SeqOctet ct_ole:ole:SeqOctet
    ct_chart:chart:SeqOctet ct_unknown:unknown:long ct_null:null:boolean""")
db.struct("col_desc", "name:wstring type:col_type_TYPE", alias="ColDesc")
db.typedef("RowData", "sequence<datum_value_TYPE>")
db.typedef("SeqRowData", "sequence<RowData>")
db.typedef("SeqColDesc", "sequence<ColDesc>")
db.typedef("ColMask", "sequence<short>")
db.struct("DbBindingHandle", "structSize:ulong offset:ulong dataType:DbValueType_TYPE size:ulong")
db.struct("DbServerFnArgumentInfo", "structSize:ulong argumentName:wstring dataType:DbValueType_TYPE")
db.struct("DBTypeMappingInfo", "structSize:ulong nativeTypeName:wstring mappedType:DbValueType_TYPE")
db.struct("DbServerFnAdditionalInfo", "structSize:ulong nTypes:ulong typeMapList:DBTypeMappingInfo_TYPE "
          "typeIndex:ulong")
db.struct("DbServerFunctionInfo", """structSize:ulong functionName:wstring returnType:DbValueType_TYPE
    nArguments:ulong arguments:DbServerFnArgumentInfo_TYPE moreInfo:DbServerFnAdditionalInfo_TYPE
    flags:ulong""")
db.struct("DbServerFunctionCategory", "structSize:ulong categoryName:wstring nFunctions:ulong "
          "serverFunctions:DbServerFunctionInfo_TYPE")
db.struct("DbServerFunctionSupportInfo", "structSize:ulong nCategories:ulong "
          "categories:DbServerFunctionCategory_TYPE")
db.interface("DbDLL", """
ulong DbInitialize(in DbInitializationInfo_TYPE initInfo, in wstring driverName, out DbErrorInfo_TYPE error)
ulong DbTerminate(in wstring driverName, out DbErrorInfo_TYPE error)
ulong DbGetInfo(in ulong handle, in DbInfoType_TYPE infoType, out ulong info, out DbErrorInfo_TYPE error)
ulong DbFetchDatabaseType(in wstring driverName, out wstring databaseType, out DbErrorInfo_TYPE error)
ulong DbLogonServer(in DbLogonInfo_TYPE logonInfo, out DbLogonInfo_TYPE resolvedLogonInfo, in wstring userName, in wstring password, inout ulong serverHandle, out DbErrorInfo_TYPE error)
ulong DbLogoffServer(in ulong serverHandle, out DbErrorInfo_TYPE error)
ulong DbFetchServerName(in ulong serverHandle, out wstring serverName, out DbErrorInfo_TYPE error)
ulong DbMatchLogonInfo(in DbLogonInfo_TYPE logonInfo1, in DbLogonInfo_TYPE logonInfo2, in wstring userName, in wstring password, in wstring driverName, in SeqDbMatchLogonInfoOptions options, out boolean matches)
ulong DbUpdateLogonInfo(in ulong serverHandle, in DbLogonInfo_TYPE logonInfo, out DbLogonInfo_TYPE updatedLogonInfo, in wstring userName, in wstring password, out DbErrorInfo_TYPE error)
ulong DbFetchLogonUIInfo(in ulong handle, in DbLogonInfo_TYPE logonInfo, in wstring userName, in wstring password, out DbLogonInfo_TYPE uiLogonInfo, out DbErrorInfo_TYPE error)
ulong DbFetchTableQualifiers(in ulong serverHandle, in DbFetchTableOptions_TYPE options, in wstring qualifier, out SeqWstring qualifiers, out ulong nQualifiers, out DbErrorInfo_TYPE error)
ulong DbFetchTableList(in ulong serverHandle, in DbFetchTableOptions_TYPE options, in wstring qualifier, in boolean includeQualifiers, out SeqDbTableInfos tables, out ulong nTables, out DbErrorInfo_TYPE error)
ulong DbFetchTableInfoEx(in ulong serverHandle, in wstring tableName, in DbFetchTableInfoOptions_TYPE options, out DbTableInfo_TYPE tableInfo, out DbErrorInfo_TYPE error)
ulong DbFreeTableInfo(in DbTableInfo_TYPE tableInfo)
ulong DbFetchTableFields(in ulong serverHandle, in DbTableInfo_TYPE tableInfo, in ulong nParameters, in SeqDbParameterInfos parameters, in SeqDbValues parameterValues, out ulong nFields, out SeqDbFieldInfos fields, out DbErrorInfo_TYPE error)
ulong DbFetchTableParameters(in ulong serverHandle, in DbTableInfo_TYPE tableInfo, out ulong nParameters, out SeqDbParameterInfos parameters, out DbErrorInfo_TYPE error)
ulong DbFetchTableIndexes(in long serverHandle, in DbTableInfo_TYPE tableInfo, out ulong nIndexes, out SeqDbIndexInfos indexes, out DbErrorInfo_TYPE error)
ulong DbGetForeignKeyInfo(in ulong serverHandle, in DbTableInfo_TYPE fromTable, in DbTableInfo_TYPE toTable, out ulong nForeignKeys, out SeqDbForeignKeyInfos foreignKeys, out DbErrorInfo_TYPE error)
ulong DbBuildCommand(in ulong serverHandle, in DbQueryDefinition_TYPE1 queryDef1, in DbQueryDefinition_TYPE2 queryDef2, in DbQueryOptions_TYPE options, in boolean forDisplay, out wstring command, out DbErrorInfo_TYPE error)
ulong DbExecuteQuery(in ulong serverHandle, in DbQueryType_TYPE queryType, in DbQueryDefinition_TYPE1 queryDef1, in DbQueryDefinition_TYPE2 queryDef2, in DbQueryOptions_TYPE options, in wstring command, in DbRelationshipValue_TYPE relationship, inout ulong rowsetHandle, out SeqDbValues values, out DbErrorInfo_TYPE error)
ulong DbCancelQuery(in ulong serverHandle, in ulong rowsetHandle, out DbErrorInfo_TYPE error)
ulong DbCloseRowset(in ulong rowsetHandle, out DbErrorInfo_TYPE error)
ulong DbUpdateFilter(in ulong rowsetHandle, in DbFieldRangeNode_TYPE filter, out DbErrorInfo_TYPE error)
ulong DbUpdateSort(in ulong rowsetHandle, in ulong nSortFields, in SeqDbSortFieldInfos sortFields, out DbErrorInfo_TYPE error)
ulong DbFetchRowsetFields(in ulong rowsetHandle, out ulong nFields, out SeqDbFieldInfos fields, out DbErrorInfo_TYPE error)
ulong DbBindToFieldEx(in ulong rowsetHandle, in DbFieldBindingInfo_TYPE binding, out DbBindingHandle_TYPE bindingHandle, out DbErrorInfo_TYPE error)
ulong DbReadNRecords(in ulong rowsetHandle, in ulong nRecords, out SeqRowData rows, out ulong nRead, out boolean atEnd, out DbErrorInfo_TYPE error)
ulong DbReadNRecordValues(in ulong rowsetHandle, in ulong nRecords, out SeqDbValues values, out ulong nRead, out boolean atEnd, out DbErrorInfo_TYPE error)
ulong ReadLOB(in ulong rowsetHandle, in ulong fieldIndex, in ulong offset, in short chunkSize, out SeqOctet data, out DbErrorInfo_TYPE error)
ulong DbGetServerFunctionInfo(in ulong serverHandle, in ulong flags, out DbServerFunctionSupportInfo_TYPE info, out DbErrorInfo_TYPE error)
ulong DbParseExpressionOnServer(in ulong serverHandle, inout DbFieldInfo_TYPE field, in ulong nTables, in SeqDbTableInfos tables, out DbErrorInfo_TYPE error)
ulong DbHandleUIPropertyRequest(in ulong handle, in ulong requestKind, in wstring propertyName, in wstring propertyValue, in wstring requestContext, in wstring options, out wstring response, out DbErrorInfo_TYPE error)
ulong DbBuildFullyQualifiedTableName(in ulong serverHandle, in wstring qualifier, in wstring owner, in wstring tableName, out wstring fullName, out DbErrorInfo_TYPE error)
""")
for name, t in list(db.types.items()):
    db.typecode(name)
for tc in ["DbErrorInfo", "DbValue_TYPE", "DbTableInfo_TYPE", "DbFetchTableInfoOptions_TYPE",
           "DbMatchLogonInfoOptions_TYPE", "DbFetchTableOptions_TYPE", "DbParameterInfo_TYPE",
           "DbFieldInfo_TYPE", "DbIndexInfo_TYPE", "DbForeignKeyInfo_TYPE", "DbSortFieldInfo_TYPE",
           "datum_value_TYPE", "RowData", "ColDesc", "short"]:
    db.typecode("sequence<%s>" % tc)

# --- ZMAjavaserver: the root object ----------------------------------------------------------
js = Module("ZMAjavaserver")
js.enum("JavaServerError", "JavaServerErr_NoError JavaServerErr_CannotInstantiateImpl", alias=False)
js.struct("JavaServerErrorInfo", "childError:sequence<self> errCode:JavaServerError errmsg:wstring",
          alias=False)
js.interface("JavaServer", """
void ping()
ulong initSession(in wstring servantClass, in wstring moduleName, out JavaServerErrorInfo error)
void shutdownServer()
""", bases=[ktlov.types["ktlov"], db.types["DbDLL"]])
for tc in ["JavaServerError", "JavaServerErrorInfo", "JavaServer", "sequence<JavaServerErrorInfo>"]:
    js.typecode(tc)

MODULES = [ktlov, db, js]
